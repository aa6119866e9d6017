// The host's strict text reader, which stops silently at the first token it does not expect.
#include "q2host/text_reader.hpp"

namespace q2host {
namespace {

enum class Kind { kWord, kString, kTriple, kOpen, kNone };

struct Token {
  Kind kind = Kind::kNone;
  std::string_view value;  // a string's contents without its quotes
  bool terminated = true;
};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {
    // Skips a UTF-8 byte order mark; offsets still count its three bytes.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
      pos_ = 3;
    }
  }

  std::size_t pos() const { return pos_; }

  // Whitespace, commas and /* */ comments separate tokens; an unclosed comment runs to the end.
  void skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        const std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // Separators are skipped even when the character does not match, but the character itself is
  // consumed only on a match, so callers can try alternatives in turn.
  bool take(char c) {
    skip();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Returns an empty view when the next character cannot be part of a word; callers treat that as
  // a refusal.
  std::string_view word() {
    skip();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && word_char(text_[pos_])) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  bool separator() { return take('=') || take(':'); }

  Token value() {
    skip();
    Token t;
    if (pos_ >= text_.size()) {
      return t;
    }
    // Tested before the single quote, or the opening would read as an empty string followed by a
    // stray quote.
    if (text_.substr(pos_, 3) == "\"\"\"") {
      // A block ends at the next three quotes plus any quotes directly after them.
      t.kind = Kind::kTriple;
      const std::size_t start = pos_ + 3;
      std::size_t end = text_.find("\"\"\"", start);
      if (end == std::string_view::npos) {
        t.terminated = false;
        pos_ = text_.size();
        return t;
      }
      // Extra quotes belong to the contents: """say "hi"""" yields say "hi" with its last quote
      // kept.
      std::size_t after = end + 3;
      while (after < text_.size() && text_[after] == '"') {
        ++after;
        ++end;
      }
      t.value = text_.substr(start, end - start);
      pos_ = after;
      return t;
    }
    const char c = text_[pos_];
    if (c == '"') {
      t.kind = Kind::kString;
      // There are no escapes: a backslash before a quote does not stop the quote from ending the
      // string.
      const std::size_t end = text_.find('"', pos_ + 1);
      if (end == std::string_view::npos) {
        t.terminated = false;
        pos_ = text_.size();
        return t;
      }
      t.value = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return t;
    }
    // The bracket is left unconsumed; no caller accepts a nested value.
    if (c == '[' || c == '{') {
      t.kind = Kind::kOpen;
      return t;
    }
    t.value = word();
    t.kind = t.value.empty() ? Kind::kNone : Kind::kWord;
    return t;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A word or a plain string that fits the id buffer.
bool id_value(const Token& t) {
  // The size is in bytes, and exactly kTextIdMax still fits. Triple-quoted blocks are refused
  // whatever their length.
  return (t.kind == Kind::kWord || t.kind == Kind::kString) && t.terminated &&
         t.value.size() <= kTextIdMax;
}

// The order is fixed: lang first, then Texts. The language is stored before Texts is checked, so
// it can be set even when this returns false.
bool read_header(Cursor& in, std::string* lang) {
  if (!in.take('{') || in.word() != "lang" || !in.separator()) {
    return false;
  }
  const Token t = in.value();
  if ((t.kind != Kind::kWord && t.kind != Kind::kString) || !t.terminated) {
    return false;
  }
  *lang = std::string(t.value);
  return in.word() == "Texts" && in.separator() && in.take('[');
}

// One record after its "{": true with its id when the reader accepts all of it.
bool read_record(Cursor& in, std::string* id, std::string* display_name) {
  if (in.word() != "Id" || !in.separator()) {
    return false;
  }
  const Token first = in.value();
  if (!id_value(first)) {
    return false;
  }
  *id = std::string(first.value);
  while (!in.take('}')) {
    const std::string_view key = in.word();
    if (key.empty() || !in.separator()) {
      return false;
    }
    const Token t = in.value();
    if (t.kind == Kind::kNone || t.kind == Kind::kOpen || !t.terminated) {
      return false;
    }
    if (key == "DisplayName") {
      *display_name = std::string(t.value);
    }
    if (key == "InheritFrom" && !id_value(t)) {
      return false;
    }
    if (key == "Id") {
      // A repeated key is read like any other; its value still has to fit the buffer.
      if (!id_value(t)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

TextReadResult read_text_records(std::string_view text) {
  TextReadResult result;
  Cursor in(text);
  result.header_ok = read_header(in, &result.lang);
  if (!result.header_ok) {
    result.stop_offset = in.pos();
    return result;
  }
  while (true) {
    const std::size_t at = (in.skip(), in.pos());
    if (in.take(']')) {
      result.complete = in.take('}');
      if (!result.complete) {
        result.stop_offset = in.pos();
      }
      return result;
    }
    std::string id;
    std::string display_name;
    if (!in.take('{') || !read_record(in, &id, &display_name)) {
      result.stop_offset = at;
      return result;
    }
    if (!display_name.empty()) {
      result.display_names.emplace_back(id, std::move(display_name));
    }
    result.ids.push_back(std::move(id));
  }
}

}  // namespace q2host
