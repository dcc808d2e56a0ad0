#pragma once
// The system clipboard's text. The desktop window puts SDL's clipboard behind this
// interface; without a window the text lives in memory.

#include <string>

namespace crowns::engine {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;  // empty when nothing was copied
  virtual void set_text(std::string text) = 0;
};

class MemoryClipboard final : public Clipboard {
 public:
  std::string text() const override { return text_; }
  void set_text(std::string text) override { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace crowns::engine
