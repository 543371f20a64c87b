// secret: texts that carry a password (the connection URL, the login line) as a type of
// their own, so that none reaches a trace or log line.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

// Holds a secret text. It has no conversion to a C string, and being non-trivially copyable
// it cannot be handed to a printf-style function's "..." without a compile error. The text is
// wiped when the value goes away.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text) {}
    // Explicit, so that no copy can be made silently for a "..." argument.
    explicit Secret(const Secret& other) : text_(other.text_) {}
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    Secret& operator=(const Secret& other) {
        if (this != &other) {
            wipe();
            text_ = other.text_;
        }
        return *this;
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    ~Secret() { wipe(); }

    bool empty() const { return text_.empty(); }
    // The clear text, for the few places that must put it on the wire.
    const std::string& reveal() const { return text_; }

  private:
    void wipe() {
        volatile char* p = text_.data();
        for (size_t i = 0; i < text_.size(); ++i)
            p[i] = 0;
        text_.clear();
    }
    std::string text_;
};

// A trace or fatal message that names a Secret among its arguments does not compile (the
// world's Password has the same guard in world/world.h).
template <typename T>
concept is_secret = std::is_same_v<std::remove_cvref_t<T>, Secret>;
template <typename... Args>
requires(is_secret<Args> || ...) int trace_printf(const char* format, Args&&... args) = delete;
template <typename... Args>
requires(is_secret<Args> || ...) void fatal_error(const char* format, Args&&... args) = delete;
