#pragma once
// The dev server's game side in the test's own process: one slot on a free port, over an
// account file of its own in a fresh folder (removed with it), with the books of advert
// reports readable by wallet.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devserver/accounts.hpp"
#include "devserver/game_server.hpp"

namespace test_support {

struct GameSide {
  std::filesystem::path dir;
  std::unique_ptr<crowns::devserver::AccountStore> store;
  std::unique_ptr<crowns::devserver::GameServer> game;

  // `log` gets the server's lines (none: they are dropped); the folder is made below `base`.
  explicit GameSide(const std::string& name, crowns::devserver::LogFn log = {},
                    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    static int n = 0;
    dir = base / ("crowns-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    std::string error;
    store = crowns::devserver::AccountStore::open((dir / "accounts.sqlite3").string(), error);
    if (!store) throw std::runtime_error(error);
    crowns::devserver::GameServerOptions o;
    o.base_port = 0;
    o.slot_count = 1;
    o.log = log ? std::move(log) : [](std::string_view) {};
    game = std::make_unique<crowns::devserver::GameServer>(*store, o);
    if (auto e = game->start()) throw std::runtime_error(*e);
  }
  ~GameSide() {
    game->stop();
    game.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  GameSide(const GameSide&) = delete;
  GameSide& operator=(const GameSide&) = delete;

  std::uint16_t port() const { return game->ports().at(0); }
  // Every report booked to the wallet's account, in order; none for an unknown wallet.
  std::vector<crowns::devserver::AdvertPlay> books(const std::string& wallet) {
    const auto a = store->find(wallet);
    return a ? store->advert_plays(a->id) : std::vector<crowns::devserver::AdvertPlay>{};
  }
};

}  // namespace test_support
