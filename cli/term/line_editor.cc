#include "term/line_editor.h"

#include <histedit.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/utf8.h"
#include "term/held_keys.h"
#include "term/io.h"
#include "term/session_signals.h"
#include "term/window_limit.h"
#include "term/word_wrap.h"

namespace {

constexpr wchar_t kInterruptKey = 0x03;  // Ctrl-C, as the terminal would send it raw
constexpr int kHistorySize = 1000;
constexpr std::string_view kEndHint =
    "\n(To end the conversation, press Ctrl-C again or Ctrl-D, or type exit.)\n";

// True when `bytes`, shorter than the sequence its first byte announces,
// can still grow into well-formed UTF-8.
bool canComplete(std::string_view bytes) {
  const unsigned char b0 = static_cast<unsigned char>(bytes[0]);
  const std::size_t size = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (b0 < 0xC2 || b0 > 0xF4 || bytes.size() >= size) return false;
  if (bytes.size() == 1) return true;
  // Completed with the smallest continuation bytes, which the second byte's
  // range never depends on.
  std::string completed(bytes);
  completed.resize(size, '\x80');
  return utf8::decode(completed, 0).valid;
}

// libedit's calls see a UTF-8 character type, so that typed characters
// show and count as characters, while the rest of the program keeps the
// "C" locale it runs in.
class LocaleScope {
 public:
  explicit LocaleScope(locale_t use) : old_(use ? uselocale(use) : nullptr) {}
  ~LocaleScope() {
    if (old_) uselocale(old_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t old_;
};

}  // namespace

struct LineEditor::State {
  WindowSizeLimit windowLimit;  // from before el_init, which sizes its screens
  EditLine* el = nullptr;
  HistoryW* history = nullptr;
  locale_t utf8Locale = nullptr;
  std::wstring prompt;
  std::string pending;      // bytes read and not yet taken as keys
  std::size_t taken = 0;    // of `pending`
  bool inputEnded = false;  // the terminal read its end
  bool hinted = false;      // the key before was a Ctrl-C that showed how to end
  // Made after el_init, which must find the terminal's own settings.
  std::optional<HeldKeys> held;

  // The next key for libedit: 1 and the key, 0 at the end, -1 on failure.
  int nextKey(wchar_t* out);

  // The next whole character from `pending`; none when more bytes are needed.
  std::optional<wchar_t> takeChar();

  // Acts on the signals noted while waiting for a key.
  void actOnSignals();

  int deliver(wchar_t key, wchar_t* out) {
    if (key != kInterruptKey) hinted = false;
    *out = key;
    return 1;
  }
};

namespace {

LineEditor::State* stateOf(EditLine* el) {
  void* data = nullptr;
  el_wget(el, EL_CLIENTDATA, &data);
  return static_cast<LineEditor::State*>(data);
}

wchar_t* promptText(EditLine* el) { return stateOf(el)->prompt.data(); }

int readKey(EditLine* el, wchar_t* out) { return stateOf(el)->nextKey(out); }

// Ctrl-C at the prompt: clears a typed line; on an empty line says how to
// end, and ends when pressed again right after that. A Ctrl-C that cleared
// a line is no first press: the hint still comes before the end.
unsigned char onInterruptKey(EditLine* el, int) {
  LineEditor::State* s = stateOf(el);
  const LineInfoW* line = el_wline(el);
  if (line->lastchar != line->buffer) {
    el_cursor(el, static_cast<int>(line->lastchar - line->cursor));
    line = el_wline(el);
    el_wdeletestr(el, static_cast<int>(line->cursor - line->buffer));
    s->hinted = false;
    return CC_REFRESH;
  }
  if (s->hinted) return CC_EOF;
  std::fflush(stdout);
  writeErr(wrapped(kEndHint, terminalWidth(Stream::Err)));
  s->hinted = true;
  return CC_REDISPLAY;
}

std::wstring wide(std::string_view s) {
  std::wstring w;
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    w += static_cast<wchar_t>(r.code);
    i += r.size;
  }
  return w;
}

}  // namespace

void LineEditor::State::actOnSignals() {
  if (takeResize()) {
    el_resize(el);
    el_wset(el, EL_REFRESH);
  }
  if (const int signo = takePromptSignal()) {
    el_wset(el, EL_PREP_TERM, 0);  // the terminal as it was, for the shell
    actOnPromptSignal(signo);
    el_wset(el, EL_PREP_TERM, 1);
    el_wset(el, EL_REFRESH);
  }
}

std::optional<wchar_t> LineEditor::State::takeChar() {
  const std::string_view rest = std::string_view(pending).substr(taken);
  if (rest.empty()) return std::nullopt;
  const utf8::Rune r = utf8::decode(rest, 0);
  if (!r.valid && !inputEnded && canComplete(rest)) return std::nullopt;
  taken += r.size;
  if (taken == pending.size()) {
    pending.clear();
    taken = 0;
  }
  return static_cast<wchar_t>(r.code);
}

int LineEditor::State::nextKey(wchar_t* out) {
  for (;;) {
    if (takeInterrupt()) return deliver(kInterruptKey, out);
    actOnSignals();
    if (const std::optional<wchar_t> c = takeChar()) return deliver(*c, out);
    if (inputEnded) return 0;
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      pending.erase(0, taken);
      taken = 0;
      pending.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      inputEnded = true;
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

LineEditor::LineEditor(std::string_view prompt) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  LocaleScope scope(s.utf8Locale);
  s.prompt = wide(prompt);
  s.el = el_init("vumo", stdin, stdout, stderr);
  s.history = history_winit();
  HistEventW ev;
  history_w(s.history, &ev, H_SETSIZE, kHistorySize);
  history_w(s.history, &ev, H_SETUNIQUE, 1);
  el_wset(s.el, EL_CLIENTDATA, &s);
  el_wset(s.el, EL_EDITOR, L"emacs");
  el_wset(s.el, EL_PROMPT, promptText);
  el_wset(s.el, EL_HIST, history_w, s.history);
  el_wset(s.el, EL_GETCFN, readKey);
  el_wset(s.el, EL_ADDFN, L"vumo-interrupt", L"Clear the line, or end on a second press",
          onInterruptKey);
  el_wset(s.el, EL_BIND, L"^C", L"vumo-interrupt", nullptr);
  // libedit prints the prompt before it takes the terminal: a key typed
  // in that moment, or while a reply shows, would otherwise be echoed, and
  // a Ctrl-D taken by the terminal as the end of a line never reaches it.
  s.held.emplace();
}

LineEditor::~LineEditor() {
  State& s = *state_;
  {
    LocaleScope scope(s.utf8Locale);
    el_end(s.el);
    history_wend(s.history);
  }
  if (s.utf8Locale) freelocale(s.utf8Locale);
}

std::optional<std::string> LineEditor::read() {
  State& s = *state_;
  LocaleScope scope(s.utf8Locale);
  PromptSignalWatch signals;
  // The terminal dropped the keys it held on Ctrl-C; those read ahead go too.
  if (takeInterrupt()) {
    s.pending.clear();
    s.taken = 0;
  }
  s.hinted = false;
  int count = 0;
  const wchar_t* line = el_wgets(s.el, &count);
  std::fflush(stdout);
  s.held->hold();  // libedit has put its settings from el_init back
  if (line == nullptr || count <= 0) return std::nullopt;
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (line[i] == L'\n' && i == count - 1) break;
    // wchar_t is signed on x86-64 and unsigned on arm64: a negative one
    // becomes too large here.
    const char32_t c = static_cast<char32_t>(line[i]);
    const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    utf8::append(out, scalar ? c : utf8::kReplacement);
  }
  return out;
}

void LineEditor::remember(std::string_view line) {
  State& s = *state_;
  LocaleScope scope(s.utf8Locale);
  HistEventW ev;
  const std::wstring w = wide(line);
  history_w(s.history, &ev, H_ENTER, w.c_str());
}
