#pragma once
// How the ad networks' stand-ins reach their networks' servers in server mode: form POSTs
// made on a thread of the link's own (so a slow network never holds up a frame), whose
// answers are handed back on the main thread by pump(), at the start of a frame.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace crowns::engine {
class Engine;
}

namespace crowns::sdk {

class AdsLink {
 public:
  struct Reply {
    bool reached = false;  // an HTTP answer came (of any status)
    long status = 0;
    std::string body;
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;
  using Done = std::function<void(const Reply&)>;

  AdsLink();
  ~AdsLink();  // requests not answered yet are dropped unheard
  AdsLink(const AdsLink&) = delete;
  AdsLink& operator=(const AdsLink&) = delete;

  // `done` (may be empty) runs on the main thread in a later pump().
  void post(std::string url, Fields fields, Done done);
  void attach(engine::Engine& engine);
  void pump();
  // Requests sent and not yet handed back.
  std::size_t open() const;

 private:
  struct Job {
    std::string url;
    Fields fields;
    Done done;
    Reply reply;
  };
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> todo_, done_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace crowns::sdk
