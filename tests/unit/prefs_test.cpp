// Player preferences: the type rules over both stores, the SQLite store's durability
// across a killed process, keys that look like SQL, and the files it refuses to open.

#include "engine/preferences.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine.hpp"
#include "engine/time.hpp"

namespace fs = std::filesystem;
using namespace crowns::engine;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "crowns-prefs-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer it is given, so it needs the writable data of a
    // string, and path_ can be taken from pattern only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored; the throwing form would end the program
    // from inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads in binary mode, so that two reads can be compared byte for byte. A file that cannot be
// opened gives an empty string, so callers check for the file's presence themselves.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- The type rules, for each store ---------------------------------------------------

struct Store {
  const char* name;
  // Makes the store under test; the directory is used by the SQLite variant and ignored by the
  // memory one.
  std::function<std::unique_ptr<Preferences>(const fs::path& dir)> open;
};

// GoogleTest finds this by argument-dependent lookup and prints the store's name for a parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const Store& s, std::ostream* os) { *os << s.name; }

class PrefsRules : public ::testing::TestWithParam<Store> {
 protected:
  // Must stay declared before prefs: members are built in order and destroyed in reverse, so the
  // directory is there when the store opens and goes only after the store is closed.
  TempDir dir;
  // GoogleTest sets the parameter before it constructs the fixture, which is why a member
  // initializer may already call GetParam().
  std::unique_ptr<Preferences> prefs = GetParam().open(dir.path());
};

// What one key answers after a sequence of writes.
struct RuleCase {
  const char* what;
  std::function<void(Preferences&)> write;
  int as_int;           // get_int(key, -1)
  float as_float;       // get_float(key, -1.5f)
  const char* as_text;  // get_string(key, "none")
  // Tells a key holding another type from an absent one, since a typed read gives its fallback in
  // both cases.
  bool has;
};

// Each case writes to the same key and then reads it through all three typed getters. A key holds
// one value of one type: a read of another type gives the fallback and converts nothing, so the
// text "7" answers -1 to get_int, and a later write replaces value and type together.
TEST_P(PrefsRules, TypeRules) {
  const RuleCase cases[] = {
      {"absent", [](Preferences&) {}, -1, -1.5f, "none", false},
      {"an integer", [](Preferences& p) { p.set_int("k", 7); }, 7, -1.5f, "none", true},
      {"a float", [](Preferences& p) { p.set_float("k", 2.25f); }, -1, 2.25f, "none", true},
      {"a text", [](Preferences& p) { p.set_string("k", "7"); }, -1, -1.5f, "7", true},
      {"an empty text", [](Preferences& p) { p.set_string("k", ""); }, -1, -1.5f, "", true},
      {"an integer then a text",
       [](Preferences& p) {
         p.set_int("k", 1);
         // The text has to push the integer out: get_int must now give -1 and not the 1 written
         // before.
         p.set_string("k", "x");
       },
       -1, -1.5f, "x", true},
      {"a text then a float",
       [](Preferences& p) {
         p.set_string("k", "x");
         p.set_float("k", 0.5f);
       },
       -1, 0.5f, "none", true},
      {"a float then an integer",
       [](Preferences& p) {
         p.set_float("k", 0.5f);
         p.set_int("k", 3);
       },
       3, -1.5f, "none", true},
      {"an integer rewritten",
       [](Preferences& p) {
         p.set_int("k", 1);
         // The smallest int, spelled so that each step stays within int; the literal 2147483648
         // would already be of a wider type.
         p.set_int("k", -2147483647 - 1);
       },
       -2147483647 - 1, -1.5f, "none", true},
      {"written then deleted",
       [](Preferences& p) {
         p.set_int("k", 1);
         p.delete_key("k");
       },
       -1, -1.5f, "none", false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one store, so what the case before left under the key must go first. In the
    // first case the key is not there yet, which is why the result is not checked.
    prefs->delete_key("k");
    c.write(*prefs);
    EXPECT_EQ(prefs->get_int("k", -1), c.as_int);
    // Exact equality is meant: 2.25, 0.5 and -1.5 have exact binary forms, so any difference would
    // come from the store.
    EXPECT_EQ(prefs->get_float("k", -1.5f), c.as_float);
    EXPECT_EQ(prefs->get_string("k", "none"), c.as_text);
    EXPECT_EQ(prefs->has_key("k"), c.has);
  }
}

// The key with a NUL gives its length, 10, for three letters, the NUL and six more letters;
// without the length the string would end at the NUL and the case would test nothing.
TEST_P(PrefsRules, ValuesComeBackExactly) {
  // Keys and values that would change a statement if they were ever pasted into one,
  // bytes that are not UTF-8, and a NUL inside a text.
  const std::string keys[] = {
      "valid_login:' OR 1=1 --",
      "valid_login:\"; DROP TABLE prefs; --",
      "k'\"`;\\%_*?",
      std::string("nul\0inside", 10),
      "\xff\xfe not utf-8",
      "",
  };
  for (const std::string& key : keys) {
    // Each value contains its own key, and reading starts only when all are stored, so two keys
    // folded into one would show up as a wrong value.
    ASSERT_TRUE(prefs->set_string(key, key + "|value;'"));
  }
  for (const std::string& key : keys) {
    EXPECT_TRUE(prefs->has_key(key)) << key;
    EXPECT_EQ(prefs->get_string(key), key + "|value;'") << key;
  }
  // A prefix of a stored key is another key.
  EXPECT_FALSE(prefs->has_key("valid_login:"));
  // Taken as a wildcard, the percent sign would find the two stored keys that begin with
  // "valid_login:".
  EXPECT_FALSE(prefs->has_key("valid_login:%"));

  ASSERT_TRUE(prefs->set_float("nan", std::nanf("")));
  // NaN is unequal to itself, so isnan has to be asked; the fallback 1.0 makes sure that a lost
  // value is not mistaken for the stored one.
  EXPECT_TRUE(std::isnan(prefs->get_float("nan", 1.0f)));
  // The smallest normal float: a text form with a fixed, small number of decimals would turn it
  // into 0.
  ASSERT_TRUE(prefs->set_float("tiny", 1.17549435e-38f));
  EXPECT_EQ(prefs->get_float("tiny"), 1.17549435e-38f);
  ASSERT_TRUE(prefs->set_float("third", 1.0f / 3.0f));
  EXPECT_EQ(prefs->get_float("third"), 1.0f / 3.0f);
}

TEST_P(PrefsRules, KeysByPrefixAndDeletedTogether) {
  // Wildcards of a pattern are plain bytes here, and a prefix is counted in bytes.
  for (const char* k : {"box.2", "box.10", "box.1", "box%", "box_x", "bo", "other", "\xc3\xa9t\xc3\xa9.1", "\xc3\xa9x"})
    ASSERT_TRUE(prefs->set_int(k, 1));
  // The order is by bytes, not by number: "box.10" comes before "box.2" because '1' is less than
  // '2'.
  EXPECT_EQ(prefs->keys_with_prefix("box."), (std::vector<std::string>{"box.1", "box.10", "box.2"}));
  // As an SQL pattern this prefix would also match "box.1" and "box_x".
  EXPECT_EQ(prefs->keys_with_prefix("box%"), (std::vector<std::string>{"box%"}));
  // The prefix has two characters but three bytes. Comparing only two bytes would let in the other
  // accented key as well, which differs in the third byte.
  EXPECT_EQ(prefs->keys_with_prefix("\xc3\xa9t"), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9.1"}));
  EXPECT_TRUE(prefs->keys_with_prefix("none").empty());

  // A key that is not stored does not make the joint deletion fail, and neither does the empty
  // list below.
  ASSERT_TRUE(prefs->delete_keys({"box.1", "box.10", "never-there"}));
  EXPECT_EQ(prefs->keys_with_prefix("box."), (std::vector<std::string>{"box.2"}));
  EXPECT_TRUE(prefs->has_key("other"));
  EXPECT_TRUE(prefs->delete_keys({}));
}

TEST_P(PrefsRules, TextFormForScripts) {
  prefs->set_int("i", -12);
  prefs->set_float("f", 12.5f);
  prefs->set_float("third", 1.0f / 3.0f);
  prefs->set_string("s", "12.50");
  EXPECT_EQ(preference_text(*prefs, "i"), "-12");
  EXPECT_EQ(preference_text(*prefs, "f"), "12.5");
  // Only the round trip is fixed, not the digits: 1/3 has no finite decimal form, but its text
  // must read back as the same float.
  EXPECT_EQ(std::stof(*preference_text(*prefs, "third")), 1.0f / 3.0f);
  // A text keeps its trailing zero, unlike the float 12.5 above, because it is handed out as
  // written.
  EXPECT_EQ(preference_text(*prefs, "s"), "12.50");
  EXPECT_EQ(preference_text(*prefs, "absent"), std::nullopt);
}

// Runs each PrefsRules test once per store. The last lambda supplies the suffix of the test's
// name, as in Stores/PrefsRules.TypeRules/sqlite, so a store's name may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stores, PrefsRules,
    ::testing::Values(Store{"memory", [](const fs::path&) { return std::make_unique<MemoryPreferences>(); }},
                      Store{"sqlite",
                            [](const fs::path& dir) {
                              return std::make_unique<SqlitePreferences>(SqlitePreferences::file_in(dir));
                            }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The SQLite store on disk -----------------------------------------------------------

TEST(SqlitePrefs, KeepsValuesAcrossReopen) {
  TempDir dir;
  const fs::path file = SqlitePreferences::file_in(dir.path());
  {
    // The inner scope closes this store before the next one opens, so the values checked below can
    // only come from the file.
    SqlitePreferences p(file);
    p.set_int("userDataSaved", 1);
    p.set_string("savedEmail", "someone@example.com");
    p.set_float("volume", 0.75f);
    p.set_int("gone", 5);
    p.delete_key("gone");
  }
  SqlitePreferences p(file);
  EXPECT_EQ(p.get_int("userDataSaved"), 1);
  EXPECT_EQ(p.get_string("savedEmail"), "someone@example.com");
  EXPECT_EQ(p.get_float("volume"), 0.75f);
  EXPECT_FALSE(p.has_key("gone"));
}

// Several copies of the program starting at once on a new data directory all open the
// store: the one that creates it must not make the others fail.
TEST(SqlitePrefs, CopiesStartingAtOnceAllOpenANewStore) {
  // The race depends on timing, so one round could miss it. Each round takes a new directory,
  // because only the first opening creates the store.
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    const fs::path file = SqlitePreferences::file_in(dir.path());
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        try {
          SqlitePreferences p(file);
          // _exit skips all destructors in the child. A normal return would run the child's copy
          // of the TempDir destructor and delete the directory the other copies are using. Status
          // 3 stands for a failed write, 4 for a failed opening.
          _exit(p.set_int("copy" + std::to_string(i), i) ? 0 : 3);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "copy %d: %s\n", i, e.what());
          _exit(4);
        }
      }
      children.push_back(child);
    }
    // Waiting starts only after all six copies are launched; waiting inside the launching loop
    // would run them one after another and remove the race.
    for (pid_t c : children) {
      int status = 0;
      waitpid(c, &status, 0);
      // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a copy
      // that crashed fails here too.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    SqlitePreferences p(file);
    // The fallback -1 is a number that no copy writes, so a lost write of copy 0, whose value is
    // 0, is still noticed.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.get_int("copy" + std::to_string(i), -1), i);
  }
}

TEST(SqlitePrefs, WriteSurvivesSigkill) {
  TempDir dir;
  const fs::path file = SqlitePreferences::file_in(dir.path());
  int ready[2];
  // Made before the fork so that both processes share it: the child reports on ready[1] and the
  // parent reads from ready[0].
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes, says so, and waits to be killed; it never returns into the test.
    close(ready[0]);
    // Still open when the signal arrives, so its destructor never runs and the values cannot owe
    // their survival to an orderly close.
    SqlitePreferences p(file);
    // The chain stops at the first write that fails. userDataSaved is written twice, so the parent
    // must find the later value, 2.
    const bool ok = p.set_string("savedEmail", "0x52908400098527886E0F7030069857D2E4169EE7") &&
                    p.set_int("userDataSaved", 1) && p.set_int("userDataSaved", 2) && p.set_float("f", 0.5f);
    const char byte = ok ? '1' : '0';
    if (write(ready[1], &byte, 1) != 1) _exit(3);
    for (;;) pause();
  }
  // With the parent's own write end closed, a child that dies early causes end of file, and the
  // read below returns 0 instead of blocking forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Once the child is reaped, its file locks are gone too, so the store can be opened again below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Checked only now, because an earlier return from the test would leave the child waiting in
  // pause().
  ASSERT_EQ(byte, '1') << "the child's writes failed";

  SqlitePreferences p(file);
  EXPECT_EQ(p.get_string("savedEmail"), "0x52908400098527886E0F7030069857D2E4169EE7");
  EXPECT_EQ(p.get_int("userDataSaved"), 2);
  EXPECT_EQ(p.get_float("f"), 0.5f);
}

// Each case prepares a file that must not open; the error names it and the file is left
// as it was.
struct OpenFailure {
  const char* what;
  std::function<fs::path(const fs::path& dir)> prepare;
  const char* says;  // part of the message
};

TEST(SqlitePrefs, RefusesWhatItCannotOpen) {
  const OpenFailure cases[] = {
      {"a directory that does not exist", [](const fs::path& d) { return d / "missing" / "prefs.sqlite3"; },
       "cannot be opened"},
      {"a directory in place of the file",
       [](const fs::path& d) {
         fs::create_directory(d / "prefs.sqlite3");
         return d / "prefs.sqlite3";
       },
       "prefs.sqlite3"},
      {"a file that is not a database",
       [](const fs::path& d) {
         // The temporary stream closes at the end of this statement, so the bytes are in the file
         // before anything opens it.
         std::ofstream(d / "prefs.sqlite3") << std::string(4096, 'x');
         return d / "prefs.sqlite3";
       },
       "not a readable preferences store"},
      {"a store with a damaged page",
       [](const fs::path& d) {
         const fs::path f = d / "prefs.sqlite3";
         {
           SqlitePreferences p(f);
           // 200 texts of 100 bytes make at least 20,000 bytes, so the data reaches well beyond
           // the first 4096 bytes of the file.
           for (int i = 0; i < 200; ++i) p.set_string("key" + std::to_string(i), std::string(100, 'v'));
         }
         // Opened for reading and writing because writing alone would empty the file first.
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // With pages of 4096 bytes this is 8 bytes into the second page, and the 3000 bytes end
         // at 7104, before the third begins at 8192. The first page, with the database header,
         // stays whole, so the file still passes for a database.
         io.seekp(4096 + 8);
         const std::string junk(3000, '\x5a');
         io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         return f;
       },
       "is damaged"},
      {"a database of another program",
       [](const fs::path& d) {
         const fs::path f = d / "prefs.sqlite3";
         sqlite3* db = nullptr;
         // SQLite itself makes this file, so it is a valid database and only its table is foreign.
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE accounts (id INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
         return f;
       },
       "holds data of another program"},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = c.prepare(dir.path());
    // Taken after the preparation and before the attempt to open. A missing path or a directory
    // has no bytes to compare and is skipped again at the end.
    const std::string before = fs::is_regular_file(file) ? file_bytes(file) : std::string();
    try {
      SqlitePreferences p(file);
      // Reached only if the constructor did not throw; ADD_FAILURE records that and lets the
      // remaining cases run.
      ADD_FAILURE() << "opened";
    } catch (const PreferencesError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(file_bytes(file), before) << "the file was changed";
    }
  }
}

// ---- A full disk ----------------------------------------------------------------------

// The system's own file layer, with a switch that makes the disk full: writes answer as
// SQLite's Unix layer answers ENOSPC (SQLITE_FULL), the write-ahead log's shared memory
// cannot grow (an I/O error), and the system error reads ENOSPC. Installed as the default
// for the connections a test opens, removed after.
class FullDisk {
 public:
  FullDisk() {
    base_ = sqlite3_vfs_find(nullptr);
    // The copy keeps the system layer's entries for what is not replaced below.
    vfs_ = *base_;
    vfs_.zName = "crowns-full-disk";
    // SQLite allocates this many bytes for each file it opens: room for File and, right behind it,
    // the system layer's own file object.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pNext = nullptr;
    vfs_.xOpen = &FullDisk::open;
    // Having no captures, the lambda converts to the plain function pointer that SQLite expects;
    // full_ must be static for that reason.
    vfs_.xGetLastError = [](sqlite3_vfs*, int, char*) { return full_ ? ENOSPC : 0; };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    // SQLite keeps a pointer to vfs_, so connections opened through it must be closed before this
    // point. Registering the system layer again makes it the default once more.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
    // The flag is shared by all instances, so a later FullDisk would otherwise start out full.
    full_ = false;
  }
  void fill() { full_ = true; }

 private:
  struct File {
    // Must stay the first member: SQLite hands back a pointer to it, and real() casts that pointer
    // to File.
    sqlite3_file head;
    sqlite3_file* real;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // SQLite closes a file whose method table is set even when opening it failed, so the table
    // stays null until the system layer has succeeded.
    file->head.pMethods = nullptr;
    const int rc = base_->xOpen(base_, name, file->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // All open files share this table, which is filled again on each opening. The functions still
    // reach the right file, because each looks up the system layer's object through the file it is
    // given.
    methods_ = *file->real->pMethods;
    methods_.xClose = [](sqlite3_file* g) { return real(g)->pMethods->xClose(real(g)); };
    methods_.xRead = [](sqlite3_file* g, void* b, int n, sqlite3_int64 at) {
      return real(g)->pMethods->xRead(real(g), b, n, at);
    };
    methods_.xWrite = [](sqlite3_file* g, const void* b, int n, sqlite3_int64 at) {
      // Refused before anything reaches the system layer, so the file's bytes cannot change.
      return full_ ? SQLITE_FULL : real(g)->pMethods->xWrite(real(g), b, n, at);
    };
    methods_.xTruncate = [](sqlite3_file* g, sqlite3_int64 size) {
      return real(g)->pMethods->xTruncate(real(g), size);
    };
    methods_.xSync = [](sqlite3_file* g, int fl) { return real(g)->pMethods->xSync(real(g), fl); };
    methods_.xFileSize = [](sqlite3_file* g, sqlite3_int64* size) {
      return real(g)->pMethods->xFileSize(real(g), size);
    };
    methods_.xLock = [](sqlite3_file* g, int l) { return real(g)->pMethods->xLock(real(g), l); };
    methods_.xUnlock = [](sqlite3_file* g, int l) { return real(g)->pMethods->xUnlock(real(g), l); };
    methods_.xCheckReservedLock = [](sqlite3_file* g, int* r) {
      return real(g)->pMethods->xCheckReservedLock(real(g), r);
    };
    methods_.xFileControl = [](sqlite3_file* g, int op, void* a) {
      return real(g)->pMethods->xFileControl(real(g), op, a);
    };
    methods_.xSectorSize = [](sqlite3_file* g) { return real(g)->pMethods->xSectorSize(real(g)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* g) {
      return real(g)->pMethods->xDeviceCharacteristics(real(g));
    };
    methods_.xShmMap = [](sqlite3_file* g, int page, int size, int extend, void volatile** p) {
      // Only a call that may enlarge the shared memory fails; mapping what already exists is
      // passed on.
      return full_ && extend != 0 ? SQLITE_IOERR_SHMSIZE : real(g)->pMethods->xShmMap(real(g), page, size, extend, p);
    };
    methods_.xShmLock = [](sqlite3_file* g, int at, int n, int fl) {
      return real(g)->pMethods->xShmLock(real(g), at, n, fl);
    };
    methods_.xShmBarrier = [](sqlite3_file* g) { real(g)->pMethods->xShmBarrier(real(g)); };
    methods_.xShmUnmap = [](sqlite3_file* g, int del) { return real(g)->pMethods->xShmUnmap(real(g), del); };
    methods_.xFetch = [](sqlite3_file* g, sqlite3_int64 at, int n, void** p) {
      return real(g)->pMethods->xFetch(real(g), at, n, p);
    };
    methods_.xUnfetch = [](sqlite3_file* g, sqlite3_int64 at, void* p) {
      return real(g)->pMethods->xUnfetch(real(g), at, p);
    };
    file->head.pMethods = &methods_;
    return SQLITE_OK;
  }

  // SQLite's callbacks carry no FullDisk pointer, so this state is static, and only one FullDisk
  // may exist at a time: a second would take the first for the system layer.
  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_io_methods methods_{};
  static inline bool full_ = false;
  sqlite3_vfs vfs_{};
};

// Whether the store is new or was written before the disk filled, start-up says that the
// disk is full, not that the store is damaged, and leaves the file as it was.
TEST(SqlitePrefs, AFullDiskAtStartUpSaysSo) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a store written before" : "a new store");
    TempDir dir;
    const fs::path file = dir.path() / "prefs.sqlite3";
    // The temporary store is closed at the end of the statement, so the bytes recorded next are
    // those of a store at rest.
    if (existing) SqlitePreferences(file).set_string("geo", "GB");
    const std::string before = fs::exists(file) ? file_bytes(file) : std::string();
    // Installed after the earlier store was written, and declared outside the try block so that it
    // outlives any connection opened there.
    FullDisk disk;
    disk.fill();
    try {
      SqlitePreferences p(file);
      ADD_FAILURE() << "opened";
    } catch (const PreferencesError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("the disk is full"), std::string::npos) << what;
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      EXPECT_EQ(what.find("damaged"), std::string::npos) << what;
      EXPECT_EQ(what.find("not a readable"), std::string::npos) << what;
    }
    // For a new store nothing is required of whatever the failed start left behind.
    if (existing) {
      EXPECT_EQ(file_bytes(file), before);
    }
  }
  // Once there is room again the store opens and holds what it held.
  TempDir dir;
  const fs::path file = dir.path() / "prefs.sqlite3";
  SqlitePreferences(file).set_string("geo", "GB");
  {
    FullDisk disk;
    disk.fill();
    // The braces matter: with parentheses the statement would declare a variable called file and
    // open nothing.
    EXPECT_THROW(SqlitePreferences{file}, PreferencesError);
  }
  EXPECT_EQ(SqlitePreferences(file).get_string("geo"), "GB");
}

// ---- Shut-down ------------------------------------------------------------------------

TEST(PrefsShutdown, EngineShutdownFlushes) {
  class Counting final : public Preferences {
   public:
    int flushes = 0;
    bool has_key(std::string_view) const override { return false; }
    bool delete_key(std::string_view) override { return true; }
    bool delete_keys(const std::vector<std::string>&) override { return true; }
    std::vector<std::string> keys_with_prefix(std::string_view) const override { return {}; }
    // Counts the call and reports success; the other overrides are inert, since only the number of
    // flushes is looked at.
    bool flush() override { return ++flushes > 0; }
    std::optional<PrefValue> get(std::string_view) const override { return std::nullopt; }

   protected:
    bool put(std::string_view, PrefValue) override { return true; }
  };
  ComponentRegistry registry;
  ManualTimeSource time;
  SystemUtcClock utc;
  // Declared before the engine so that it is still alive when the engine shuts down and flushes
  // it.
  Counting prefs;
  {
    Engine engine(EngineConfig{}, registry, time, utc);
    flush_on_shutdown(engine, prefs);
    engine.run_frame();
    // Rules out a flush on each frame, which the final count alone would not tell apart from one
    // at shut-down.
    EXPECT_EQ(prefs.flushes, 0);
    engine.quit();
    engine.shutdown();
    // Checked while the engine still exists, so the flush must come from quit and shutdown, not
    // from the destructor, and must happen once for both.
    EXPECT_EQ(prefs.flushes, 1);
  }
}

}  // namespace
