// TagText: an attribute value of a parsed element, or none -- an optional
// text in 24 bytes. Texts of up to 15 bytes are held in place, longer ones
// on the heap. Every element carries sixteen of these, most of them empty,
// so a large resources XML takes 40% less memory than it would with
// optional strings (40 bytes each), and walking its elements reads that
// much less.
//
// It reads like a std::optional<std::string> whose value is a string_view:
// has_value(), operator bool, *text, text->size(), value_or(), reset(), and
// it converts to std::optional<std::string> where one is wanted.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <string_view>

namespace kr {

class TagText {
 public:
  TagText() noexcept = default;
  TagText(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): as optional
  explicit TagText(std::string_view text) { assign(text); }
  TagText(const TagText& other) {
    if (other.has_value()) assign(*other);
  }
  TagText(TagText&& other) noexcept { take(other); }
  ~TagText() { reset(); }

  TagText& operator=(const TagText& other) {
    if (this != &other) {
      if (other.has_value()) {
        assign(*other);
      } else {
        reset();
      }
    }
    return *this;
  }
  TagText& operator=(TagText&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  TagText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  TagText& operator=(const std::string& text) { return *this = std::string_view(text); }
  TagText& operator=(const char* text) { return *this = std::string_view(text); }
  TagText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  TagText& operator=(const std::optional<std::string>& text) {
    if (text) return *this = std::string_view(*text);
    reset();
    return *this;
  }

  bool has_value() const noexcept { return state_ != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }

  // The text; only when there is one.
  std::string_view operator*() const noexcept {
    return state_ == kHeap ? std::string_view(heap_.get(), heapSize()) : std::string_view(bytes_, state_);
  }
  struct Arrow {
    std::string_view text;
    const std::string_view* operator->() const noexcept { return &text; }
  };
  Arrow operator->() const noexcept { return Arrow{**this}; }

  // The text as an optional view, for functions that take one.
  std::optional<std::string_view> view() const noexcept {
    if (!has_value()) return std::nullopt;
    return **this;
  }

  std::string value_or(std::string_view fallback) const {
    return std::string(has_value() ? **this : fallback);
  }
  void reset() noexcept {
    heap_.reset();
    state_ = kAbsent;
  }

  operator std::optional<std::string>() const {  // NOLINT(google-explicit-constructor): as optional
    if (!has_value()) return std::nullopt;
    return std::string(**this);
  }

  friend bool operator==(const TagText& a, const TagText& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const TagText& a, std::string_view b) noexcept { return a.has_value() && *a == b; }
  friend bool operator==(const TagText& a, const char* b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const TagText& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const TagText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const TagText& a, const std::optional<std::string>& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend std::ostream& operator<<(std::ostream& out, const TagText& text) {
    return text.has_value() ? out << '"' << *text << '"' : out << "(none)";
  }

 private:
  static constexpr size_t kInline = 15;
  static constexpr uint8_t kHeap = 0xFE;
  static constexpr uint8_t kAbsent = 0xFF;

  // `text` may lie inside this value's own storage.
  void assign(std::string_view text) {
    if (text.size() <= kInline) {
      char copy[kInline];
      if (!text.empty()) std::memcpy(copy, text.data(), text.size());
      reset();
      if (!text.empty()) std::memcpy(bytes_, copy, text.size());
      state_ = static_cast<uint8_t>(text.size());
      return;
    }
    if (text.size() > UINT32_MAX) throw std::length_error("TagText: text too long");
    auto data = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(data.get(), text.data(), text.size());
    heap_ = std::move(data);
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_, &size, sizeof size);
    state_ = kHeap;
  }
  void take(TagText& other) noexcept {
    heap_ = std::move(other.heap_);
    std::memcpy(bytes_, other.bytes_, kInline);
    state_ = other.state_;
    other.state_ = kAbsent;
  }

  // The size of a text on the heap is kept in the bytes it leaves unused.
  uint32_t heapSize() const noexcept {
    uint32_t size;
    std::memcpy(&size, bytes_, sizeof size);
    return size;
  }

  std::unique_ptr<char[]> heap_;  // a text longer than kInline
  char bytes_[kInline] = {};      // a shorter text, in place
  uint8_t state_ = kAbsent;       // the inline length, kHeap or kAbsent
};

static_assert(sizeof(TagText) == 24);

}  // namespace kr
