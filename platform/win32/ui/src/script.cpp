// The text form of the test driver's actions (driver.h): each line of a
// script is parsed into one queued action.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/ui/driver.h"

namespace win32::ui {
namespace {

// The quotes are gone from text, so quoted remembers them: active is a keyword, while "active" is
// a caption.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a line into words: blanks separate them, a text in double quotes
// is one word ("" or \" a quote, \\ a backslash), '#' outside quotes starts
// a comment.
std::vector<Word> splitWords(const std::string& line, int number) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A '#' before a digit begins a control id, so in "click #12 # press it" only the second one
    // starts a comment. This is tested only where a word begins; a '#' inside a word is an
    // ordinary character.
    if (c == '#' && (i + 1 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 1])))) break;
    Word w;
    if (c == '"') {
      w.quoted = true;
      bool closed = false;
      for (++i; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          w.text.push_back(line[++i]);
        } else if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          // The doubled quote is tested before the closing one, or "a""b" would end after a
          // instead of giving a"b.
          w.text.push_back('"');
          ++i;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          w.text.push_back(line[i]);
        }
      }
      if (!closed) throw ScriptError("line " + std::to_string(number) + ": a text without its closing quote");
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w.text.push_back(line[i++]);
    }
    words.push_back(std::move(w));
  }
  return words;
}

// Compares without regard to case and over the full length: both must end together, so "Ctr" does
// not match "Ctrl".
bool sameWord(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// The words of one script line, read from the front.
class ScriptLine {
 public:
  ScriptLine(std::vector<Word> words, int number) : words_(std::move(words)), number_(number) {}

  // Being noreturn, it can end a function that must return a value, as in buttonAnswer.
  [[noreturn]] void fail(const std::string& why) const {
    throw ScriptError("line " + std::to_string(number_) + ": " + why);
  }
  bool done() const { return at_ >= words_.size(); }
  const Word& peek() const {
    if (done()) fail("the line ends too early");
    return words_[at_];
  }
  // Hands out a copy, while peek gives a reference into words_; at the end of the line both fail.
  Word next() {
    Word w = peek();
    ++at_;
    return w;
  }
  // Moves on only when the keyword matches, so callers can try one and then read the same word
  // differently. A quoted word never counts as a keyword.
  bool take(const char* keyword) {
    if (done() || words_[at_].quoted || !sameWord(words_[at_].text, keyword)) return false;
    ++at_;
    return true;
  }
  std::string text(const char* what) {
    if (done() || !peek().quoted) fail(std::string("expected ") + what + " in double quotes");
    return next().text;
  }
  long number(const char* what) {
    if (done() || peek().quoted) fail(std::string("expected ") + what);
    const std::string w = next().text;
    char* end = nullptr;
    // Base 0 takes the notation from the prefix: 31 and 0x1F are the same, but 010 is 8.
    const long value = std::strtol(w.c_str(), &end, 0);
    // A rest after the digits, as in 12ab, is an error and not silently cut off.
    if (w.empty() || *end) fail(std::string("expected ") + what + ", not \"" + w + "\"");
    return value;
  }
  void end() const {
    if (!done()) fail("unexpected \"" + words_[at_].text + "\" at the end");
  }

  // WINDOW: active | "caption or class".
  std::string window() {
    if (take("active")) return "";
    return text("a window's caption or class, or active,");
  }
  // TARGET: #id [in WINDOW] | "text" [in WINDOW] | window WINDOW.
  Target target() {
    // Tried first, so the bare word window never reaches the control forms; a control labelled so
    // is written "window".
    if (take("window")) {
      const std::string top = window();
      // An empty name selects the active window.
      return top.empty() ? Target::active() : Target::topLevel(top);
    }
    const Word w = next();
    Target t;
    if (w.quoted) {
      t = Target::labelled(w.text);
    } else if (w.text.size() > 1 && w.text[0] == '#') {
      char* end = nullptr;
      // splitWords lets a '#' word through only with a digit behind it, so there is a number to
      // read here. Base 0 again: #0x64 is 100.
      const long id = std::strtol(w.text.c_str() + 1, &end, 0);
      if (*end) fail("\"" + w.text + "\" is not a control id");
      t = Target::item(static_cast<int>(id));
    } else {
      fail("expected a control (#id or \"text\") or window, not \"" + w.text + "\"");
    }
    // Without an "in" part, top stays as the Target function above set it. The window form has
    // returned already and takes no such part.
    if (take("in")) t.top = window();
    return t;
  }

 private:
  std::vector<Word> words_;
  size_t at_ = 0;
  int number_;
};

// Tries the names, then single characters, function keys and hexadecimal codes; 0 means unknown,
// which parseKey turns into an error.
int keyCode(const std::string& name) {
  static const struct {
    const char* name;
    int vk;
  } kNames[] = {{"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Esc", VK_ESCAPE},
                {"Tab", VK_TAB}, {"Space", VK_SPACE}, {"Backspace", VK_BACK}, {"Delete", VK_DELETE},
                {"Insert", VK_INSERT}, {"Home", VK_HOME}, {"End", VK_END}, {"PageUp", VK_PRIOR},
                {"PageDown", VK_NEXT}, {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Up", VK_UP}, {"Down", VK_DOWN}};
  for (const auto& k : kNames)
    if (sameWord(name, k.name)) return k.vk;
  // Letters and digits have their upper-case ASCII code as key code: a and A both give 0x41.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    char* end = nullptr;
    const long n = std::strtol(name.c_str() + 1, &end, 10);
    // F5 gives VK_F1 + 4. Something like F25 or F5x falls through and ends as unknown.
    if (!*end && n >= 1 && n <= 24) return VK_F1 + static_cast<int>(n) - 1;
  }
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    char* end = nullptr;
    const long n = std::strtol(name.c_str(), &end, 16);
    // Zero is refused because it is the result for an unknown key.
    if (!*end && n > 0 && n < 256) return static_cast<int>(n);
  }
  return 0;
}

// [Ctrl+][Shift+][Alt+]NAME.
void parseKey(const ScriptLine& line, const std::string& spec, int* vk, int* modifiers) {
  // Each round takes the part before the first plus as a modifier: Ctrl+Shift+F4 leaves Shift+F4,
  // then F4.
  std::string rest = spec;
  *modifiers = 0;
  for (;;) {
    const size_t plus = rest.find('+');
    // A plus at the very end is no separator, so "Ctrl+" goes to keyCode whole and is reported as
    // an unknown key.
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    const std::string mod = rest.substr(0, plus);
    if (sameWord(mod, "Ctrl") || sameWord(mod, "Control")) *modifiers |= kControl;
    else if (sameWord(mod, "Shift")) *modifiers |= kShift;
    else if (sameWord(mod, "Alt")) *modifiers |= kAlt;
    else line.fail("unknown modifier \"" + mod + "\"");
    rest = rest.substr(plus + 1);
  }
  *vk = keyCode(rest);
  if (!*vk) line.fail("unknown key \"" + rest + "\"");
}

// Names are single words here, TryAgain without the blank that the button itself shows.
int buttonAnswer(const ScriptLine& line, const std::string& name) {
  static const struct {
    const char* name;
    int id;
  } kButtons[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
                  {"Ignore", IDIGNORE}, {"Yes", IDYES}, {"No", IDNO}, {"Help", IDHELP},
                  {"TryAgain", IDTRYAGAIN}, {"Continue", IDCONTINUE}};
  for (const auto& b : kButtons)
    if (sameWord(name, b.name)) return b.id;
  line.fail("unknown button \"" + name + "\"");
}

using Action = std::function<void(Driver&)>;

// Reads one line completely but does nothing to the driver yet. The returned action captures its
// values by copy, because the ScriptLine is gone by the time it runs.
Action parseLine(ScriptLine& line) {
  const Word verb = line.next();
  if (verb.quoted) line.fail("a line starts with an action, not a text");
  const std::string& v = verb.text;
  Action action;
  if (sameWord(v, "click")) {
    const Target t = line.target();
    action = [t](Driver& d) { d.click(t); };
  } else if (sameWord(v, "type")) {
    const Target t = line.target();
    const std::string text = line.text("the text to type");
    action = [t, text](Driver& d) { d.type(t, text); };
  } else if (sameWord(v, "select")) {
    const Target t = line.target();
    // The quotes decide the kind: "3" selects the item with that text, a bare 3 the item with that
    // index.
    if (!line.done() && line.peek().quoted) {
      const std::string item = line.text("an item");
      action = [t, item](Driver& d) { d.select(t, item); };
    } else {
      const int index = static_cast<int>(line.number("an item's index or text"));
      action = [t, index](Driver& d) { d.select(t, index); };
    }
  } else if (sameWord(v, "tab")) {
    const std::string text = line.text("a tab's text");
    std::string top;
    if (line.take("in")) top = line.window();
    // The tab's text comes first and the window after "in" is optional; without it the active
    // window is meant.
    const Target t = top.empty() ? Target::active() : Target::topLevel(top);
    action = [t, text](Driver& d) { d.selectTab(t, text); };
  } else if (sameWord(v, "key")) {
    const Word spec = line.next();
    if (spec.quoted) line.fail("expected a key name");
    int vk = 0, modifiers = 0;
    parseKey(line, spec.text, &vk, &modifiers);
    // The target is optional: a key alone goes through key, one with a control or window through
    // keyOn.
    if (line.done()) {
      action = [vk, modifiers](Driver& d) { d.key(vk, modifiers); };
    } else {
      const Target t = line.target();
      action = [t, vk, modifiers](Driver& d) { d.keyOn(t, vk, modifiers); };
    }
  } else if (sameWord(v, "answer")) {
    // The open box is the active window; its buttons have the answers as ids.
    const Target t = Target::item(buttonAnswer(line, line.next().text));
    action = [t](Driver& d) { d.click(t); };
  } else if (sameWord(v, "save")) {
    const Target t = line.target();
    const std::string path = line.text("the picture's file name");
    action = [t, path](Driver& d) { d.savePicture(t, path); };
  } else if (sameWord(v, "close")) {
    const Target t = line.target();
    action = [t](Driver& d) { d.close(t); };
  } else if (sameWord(v, "advance")) {
    const long ms = line.number("milliseconds");
    // Must come before the cast below, which would turn -1 into an enormous unsigned time.
    if (ms < 0) line.fail("the clock cannot go back");
    action = [ms](Driver& d) { d.advance(static_cast<uint64_t>(ms)); };
  } else {
    line.fail("unknown action \"" + v + "\"");
  }
  // Shared by all actions: a word left over is an error, so a misspelt "in" is not quietly
  // ignored.
  line.end();
  return action;
}

}  // namespace

size_t queueScript(Driver& driver, const std::string& text) {
  // Every line is parsed before any is queued: a wrong script queues nothing.
  std::vector<Action> actions;
  std::istringstream in(text);
  std::string raw;
  // Blank and comment lines are counted too, so the number in an error is the line's place in the
  // script, starting at 1.
  for (int number = 1; std::getline(in, raw); ++number) {
    std::vector<Word> words = splitWords(raw, number);
    if (words.empty()) continue;
    ScriptLine line(std::move(words), number);
    actions.push_back(parseLine(line));
  }
  // Reached only when no line has thrown; the actions go to the driver in script order.
  for (const Action& action : actions) action(driver);
  return actions.size();
}

size_t queueScriptFile(Driver& driver, const std::string& path) {
  // Binary mode may leave a carriage return at the end of a line; outside quotes splitWords skips
  // it as a blank.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return queueScript(driver, text.str());
  } catch (const ScriptError& e) {
    throw ScriptError(path + ": " + e.what());
  }
}

}  // namespace win32::ui
