// An immutable text that copies share: copying one costs a reference count,
// not the characters. The explanation of a sentence is one of these, since
// one comment of an explanation file may belong to hundreds of sentences.
#pragma once
#include <concepts>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace svk {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) // NOLINT: a text converts implicitly
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {} // NOLINT

    const std::string& str() const { return text_ ? *text_ : empty_(); }
    operator const std::string&() const { return str(); } // NOLINT
    operator std::string_view() const { return str(); }   // NOLINT
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }
    void clear() { text_.reset(); }
    // Whether both share one copy of their characters.
    bool sharesWith(const SharedText& o) const { return text_ && text_ == o.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    template <class T>
        requires(!std::same_as<T, SharedText> && std::convertible_to<const T&, std::string_view>)
    friend bool operator==(const SharedText& a, const T& b) {
        return std::string_view(a.str()) == std::string_view(b);
    }
    friend std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.str(); }

private:
    static const std::string& empty_() {
        static const std::string e;
        return e;
    }
    std::shared_ptr<const std::string> text_;
};

} // namespace svk
