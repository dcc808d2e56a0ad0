#include "sdk/ads_link.hpp"

#include <curl/curl.h>

#include "engine/engine.hpp"
#include "engine/http.hpp"

namespace crowns::sdk {

namespace {

// Two requests at once: a fill that waits out its latency does not hold up a completion.
constexpr int kThreads = 2;

// libcurl aborts the transfer if the returned count differs from the bytes it passed.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

AdsLink::AdsLink() {
  // libcurl's global set-up before any thread of its own uses it.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curl_ready;
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { worker(); });
}

AdsLink::~AdsLink() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Queued jobs are abandoned, but a transfer in progress is waited for, up to its 30 s limit.
  for (auto& t : threads_) t.join();
}

void AdsLink::post(std::string url, Fields fields, Done done) {
  {
    std::lock_guard lock(mutex_);
    todo_.push_back(Job{std::move(url), std::move(fields), std::move(done), {}});
  }
  cv_.notify_one();
}

void AdsLink::attach(engine::Engine& engine) {
  // If the engine still calls this pump after the link is gone, the expired token keeps `this`
  // from being touched.
  std::weak_ptr<int> token = alive_;
  engine.add_pump([token, this] {
    if (token.lock()) pump();
  });
}

void AdsLink::pump() {
  // Swapped out under the lock so that callbacks run without it and may call post().
  std::deque<Job> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(done_);
  }
  for (auto& j : ready) {
    if (j.done) j.done(j.reply);
  }
}

std::size_t AdsLink::open() const {
  std::lock_guard lock(mutex_);
  return todo_.size() + running_ + done_.size();
}

void AdsLink::worker() {
  CURL* curl = curl_easy_init();
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
    if (stopping_) break;
    Job job = std::move(todo_.front());
    todo_.pop_front();
    ++running_;
    lock.unlock();
    std::string body;
    const std::string form = engine::form_encode(job.fields);
    // Without a handle the job still reaches done_, with `reached` left false.
    if (curl != nullptr) {
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      // Timeouts must not rely on signals in a threaded program.
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
      if (curl_easy_perform(curl) == CURLE_OK) {
        // A 404 counts as reached too; a timeout leaves this false and the status 0.
        job.reply.reached = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &job.reply.status);
        job.reply.body = std::move(body);
      }
    }
    lock.lock();
    --running_;
    done_.push_back(std::move(job));
  }
  if (curl != nullptr) curl_easy_cleanup(curl);
}

}  // namespace crowns::sdk
