#include "api/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "api/environment.h"
#include "api/proxy.h"
#include "api/trace.h"
#include "api/transport_failure.h"
#include "core/text.h"

namespace http {
namespace {

constexpr int kMaxRedirects = 10;
// libcurl reads the socket in pieces of this size (its default is 16 KiB):
// an 8 MiB reply then takes about 64 reads instead of 512.
constexpr long kReceiveBuffer = 128 * 1024;

// The pieces of a URL that decide where credentials may go.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

Origin originOf(CURLU* u) {
  Origin o;
  char* part = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) o.scheme = lowerAscii(part);
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) o.host = lowerAscii(part);
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) o.port = part;
  curl_free(part);
  return o;
}

// Proxies come from the environment (proxyFor), decided here rather than
// by libcurl so that a failure can name the proxy in its way. Loopback
// never goes through a proxy, whatever the spelling of its address.
std::optional<Proxy> setProxy(CURL* h, const Origin& o) {
  std::optional<Proxy> proxy;
  if (!isLoopback(o.host)) proxy = proxyFor(o.scheme, o.host);
  // An empty proxy keeps libcurl from reading the environment itself, and
  // an empty exception list from second-guessing the choice.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  return proxy;
}

// Roots from SSL_CERT_FILE / SSL_CERT_DIR when either is set; otherwise the
// hashed system directory, which spares OpenSSL parsing the whole bundle.
void setTrustedRoots(CURL* h) {
  const char* file = environmentValue("SSL_CERT_FILE");
  const char* dir = environmentValue("SSL_CERT_DIR");
  if (file || dir) {
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);
  } else if (::access("/etc/ssl/certs", R_OK | X_OK) == 0) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop of the exchange saw of its reply.
struct Reading {
  const BodySink* sink = nullptr;
  const HeadHook* onHead = nullptr;
  const Request* request = nullptr;  // for its tick and stop hooks
  ReplyHead head;
  bool headersDone = false;
  bool stopped = false;               // the sink asked to stop
  bool interim = false;               // an interim (1xx) head has ended
  std::exception_ptr fault;           // what a callback threw; it ends the exchange
  std::optional<std::string> broken;  // why the body broke off
  std::string location;
  std::size_t bytes = 0;  // of this hop's body, for the trace

  // True when this reply sends the exchange on to another URL.
  bool followed() const { return isRedirect(head.status) && !location.empty(); }
};

std::string_view trimLine(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The value of a Content-Length header; none when it is not a plain number.
std::optional<std::size_t> lengthOf(std::string_view value) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

// Runs a callback's work. An exception must never unwind through
// libcurl's C frames: it is kept for after the transfer, and the returned
// false tells the callback to stop the transfer.
template <typename Work>
bool guarded(std::exception_ptr& fault, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    fault = std::current_exception();
    return false;
  }
}

std::size_t readHeader(char* data, std::size_t size, std::size_t n, void* userdata) {
  auto* seen = static_cast<Reading*>(userdata);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    std::size_t sp = line.find(' ');
    seen->head = ReplyHead{};
    seen->head.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    seen->headersDone = false;
    seen->location.clear();
  } else if (trimLine(line).empty()) {
    // An interim 1xx reply is followed by the real one.
    if (seen->head.status < 200) {
      seen->interim = true;
      return size * n;
    }
    seen->headersDone = true;
    if (!seen->followed() && *seen->onHead) (*seen->onHead)(seen->head);
  } else if (line.size() > 9 && lowerAscii(line.substr(0, 9)) == "location:") {
    seen->location = trimLine(line.substr(9));
  } else if (line.size() > 15 && lowerAscii(line.substr(0, 15)) == "content-length:") {
    seen->head.length = lengthOf(trimLine(line.substr(15)));
  }
  return size * n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* userdata) {
  auto* seen = static_cast<Reading*>(userdata);
  std::size_t taken = 0;
  if (!guarded(seen->fault, [&] { taken = readHeader(data, size, n, userdata); })) return 0;
  return taken;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* userdata) {
  auto* seen = static_cast<Reading*>(userdata);
  // libcurl reads what follows a 101 as the body, though no final reply
  // has come: nothing of it is the service's answer.
  if (!seen->headersDone) return 0;
  seen->bytes += size * n;
  if (seen->followed()) return size * n;  // a redirect's own body is dropped
  bool more = true;
  if (!guarded(seen->fault, [&] { more = (*seen->sink)(std::string_view(data, size * n)); })) {
    return 0;
  }
  if (!more) {
    seen->stopped = true;
    return 0;
  }
  return size * n;
}

int onProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* seen = static_cast<Reading*>(clientp);
  const Request& req = *seen->request;
  bool stop = false;
  const bool ran = guarded(seen->fault, [&] {
    // A stop asked for is honoured before the tick, whose work (a frame of
    // the waiting indicator) would only be undone at once.
    stop = req.shouldStop && req.shouldStop();
    if (!stop && req.onTick) req.onTick();
  });
  return !ran || stop ? 1 : 0;  // non-zero aborts the transfer
}

// A transfer's handles: the easy handle it is set up on, and the multi
// handle that runs it and keeps its connections.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// The transfers not in use, each keeping the connections it opened, so
// that later exchanges reuse them: one for a command, one per exchange at
// the same time for the tool server. The last one given back is taken
// first, so calls one after another keep to one connection. Measured
// against fresh handles sharing one connection cache (CURLSH), in ten
// bursts of ten concurrent calls at 200 ms each: both 0.40 s a burst, but
// the share's cache keeps 5 connections, so each burst opened 3 anew; the
// pool keeps its 8 open, and needs no locks handed to libcurl.
class TransferPool {
 public:
  Transfer take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return Transfer{curl_easy_init(), curl_multi_init()};
    Transfer t = idle_.back();
    idle_.pop_back();
    return t;
  }
  void giveBack(Transfer t) {
    std::lock_guard lock(mutex_);
    idle_.push_back(t);
  }

 private:
  std::mutex mutex_;
  std::vector<Transfer> idle_;
};

TransferPool& transfers() {
  static TransferPool* pool = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new TransferPool;  // kept to the end: exchanges may run until then
  }();
  return *pool;
}

// A transfer of the pool, for one exchange.
class TransferLease {
 public:
  TransferLease() : t_(transfers().take()) {}
  ~TransferLease() { transfers().giveBack(t_); }
  TransferLease(const TransferLease&) = delete;
  TransferLease& operator=(const TransferLease&) = delete;
  const Transfer& get() const { return t_; }

 private:
  Transfer t_;
};

// How long the transfer loop waits for the network before it asks the
// progress callback, and with it the stop hook, again. curl_easy_perform
// waits up to a second, so a cancelled call held its request that long.
constexpr int kStopCheckMs = 50;

// Runs the transfer set up on `t.easy` to its end, as curl_easy_perform
// does, but looks at the stop hook every kStopCheckMs.
CURLcode performWatched(const Transfer& t) {
  if (t.multi == nullptr || curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) {
    return curl_easy_perform(t.easy);
  }
  CURLcode rc = CURLE_OK;
  for (int running = 1; running > 0;) {
    CURLMcode mc = curl_multi_perform(t.multi, &running);
    if (mc == CURLM_OK && running > 0) {
      mc = curl_multi_poll(t.multi, nullptr, 0, kStopCheckMs, nullptr);
    }
    if (mc != CURLM_OK) {
      rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(t.multi, &left)) {
    if (m->msg == CURLMSG_DONE && m->easy_handle == t.easy) rc = m->data.result;
  }
  curl_multi_remove_handle(t.multi, t.easy);
  return rc;
}

std::string causeOf(CURLcode rc, const char* errbuf) {
  return *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
}

std::string failure(std::string_view method, std::string_view url, std::string_view cause) {
  return methodWord(method) + " " + text::quote(shownUrl(url)) + ": " + std::string(cause);
}

// Where the authority of `url` begins: past "scheme://", or past "scheme:"
// when the slashes are missing, or past "//" alone, or at 0.
std::size_t authorityStart(std::string_view url) {
  std::size_t start = 0;
  const std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    start = colon + 1;
  }
  if (url.substr(start).starts_with("//")) start += 2;
  return start;
}

// Where an authority that begins at `from` ends: at the path, query or
// fragment, or at the end.
std::size_t authorityEnd(std::string_view url, std::size_t from) {
  return std::min(url.find_first_of("/?#", from), url.size());
}

// True when `s` reads as a host with an optional port: a bracketed IPv6
// address or a name of the characters a host name may hold, then ":" and
// digits, if anything.
bool readsAsHost(std::string_view s) {
  std::string_view port;
  if (s.starts_with('[')) {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view address = s.substr(1, close - 1);
    if (!std::all_of(address.begin(), address.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%';
        })) {
      return false;
    }
    port = s.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
  } else {
    const std::size_t colon = s.find(':');
    const std::string_view name = s.substr(0, colon);
    const bool nameChars = std::all_of(name.begin(), name.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return std::isalnum(u) || u >= 0x80 ||
             (c != '\0' && std::strchr("-._~!$&'()*+,;=%", c) != nullptr);
    });
    if (name.empty() || !nameChars) return false;
    if (colon != std::string_view::npos) port = s.substr(colon);
  }
  return std::all_of(port.begin() + (port.empty() ? 0 : 1), port.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string shownUrl(std::string_view url) {
  const std::size_t start = authorityStart(url);
  // A password may hold "/", "?", "#" and "@" unescaped: the user
  // information ends at the first "@" after which a host (and port) stands,
  // unless the text already reads as a host without it. None reads so:
  // everything up to the last "@" goes.
  if (readsAsHost(url.substr(start, authorityEnd(url, start) - start))) return std::string(url);
  std::size_t end = std::string_view::npos;
  for (std::size_t at = url.find('@', start); at != std::string_view::npos;
       at = url.find('@', at + 1)) {
    end = at;
    if (readsAsHost(url.substr(at + 1, authorityEnd(url, at + 1) - at - 1))) break;
  }
  if (end == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(end));
}

std::string methodWord(std::string_view method) {
  std::string w = lowerAscii(method);
  if (!w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  return w;
}

bool isLoopback(std::string_view name) {
  std::string host(name);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (lowerAscii(host) == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a6{};
    const std::string inner = host.substr(1, host.size() - 2);
    if (::inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
  }
  in_addr a4{};
  return ::inet_aton(host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

Error checkUrl(std::string_view method, std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f)
      return fail("parse " + text::quote(shownUrl(url)) + ": invalid control character in URL");
  }
  std::size_t colon = url.find(':');
  std::string scheme;
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0]))) {
    scheme = lowerAscii(url.substr(0, colon));
    for (char c : scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
        scheme.clear();
        break;
      }
    }
  }
  if (scheme != "http" && scheme != "https") {
    return fail(failure(method, url, "unsupported protocol scheme " + text::quote(scheme)));
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//") || rest.size() == 2 || std::strchr("/?#", rest[2])) {
    return fail(failure(method, url, "no host in request URL"));
  }
  CURLU* u = curl_url();
  CURLUcode rc =
      curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), CURLU_PATH_AS_IS | CURLU_URLENCODE);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK)
    return fail("parse " + text::quote(shownUrl(url)) + ": " + lowerAscii(curl_url_strerror(rc)));
  return {};
}

namespace {

// The request line and headers of one hop of an exchange.
struct Hop {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  bool withAuthorization = false;
};

curl_slist* headerList(const Request& req, const Hop& hop) {
  curl_slist* list = nullptr;
  bool hasAccept = false;
  for (const std::string& line : req.headers) {
    list = curl_slist_append(list, line.c_str());
    if (lowerAscii(line).starts_with("accept:")) hasAccept = true;
  }
  if (hop.withAuthorization) {
    list = curl_slist_append(list, ("Authorization: Bearer " + req.authorization).c_str());
  }
  // curl's own additions: the program sends only the headers it names.
  if (!hasAccept) list = curl_slist_append(list, "Accept:");
  return curl_slist_append(list, "Expect:");
}

void setMethod(CURL* h, const Hop& hop) {
  if (hop.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  if (hop.body || hop.method == "POST") {
    const std::string_view body = hop.body ? std::string_view(*hop.body) : std::string_view();
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  }
}

// The trace's line for the reply of one hop.
void traceReply(const Reading& seen, const Error& e, std::chrono::steady_clock::duration took) {
  if (!trace::on()) return;
  trace::Outcome outcome = trace::Outcome::Complete;
  if (e) {
    outcome = trace::Outcome::Failed;
  } else if (seen.stopped) {
    outcome = trace::Outcome::Stopped;
  } else if (seen.broken) {
    outcome = trace::Outcome::Broken;
  }
  trace::reply(seen.headersDone ? seen.head.status : 0, seen.bytes,
               std::chrono::duration_cast<std::chrono::milliseconds>(took), outcome);
}

// The error of a hop that libcurl ended with `rc`, if any; a body that
// broke off after the headers is noted in `seen` instead.
Error hopError(CURL* h, CURLcode rc, const char* errbuf, const Request& req, const Hop& hop,
               const std::optional<Proxy>& proxy, Reading& seen) {
  if (rc == CURLE_OUT_OF_MEMORY) return fail("out of memory");
  if (rc == CURLE_ABORTED_BY_CALLBACK) seen.stopped = true;
  if (seen.stopped) return {};
  // An exchange that ends after an interim status has had no answer; one
  // that ran out of time says so instead.
  if (!seen.headersDone && (rc == CURLE_OK || (seen.interim && rc != CURLE_OPERATION_TIMEDOUT)))
    return fail(failure(req.method, hop.url, "no final status in the reply"));
  if (rc == CURLE_OK) return {};
  if (!seen.headersDone) {
    Attempt attempt{shownUrl(hop.url), proxy, req.limit};
    if (attempt.proxy) attempt.proxy->url = shownUrl(attempt.proxy->url);
    return fail(transportFailure(h, rc, errbuf, attempt));
  }
  seen.broken = causeOf(rc, errbuf);
  return {};
}

// Sends one hop and reads its reply. `seen` learns the status, headers and
// how the body ended; the result is the transport's failure before the
// headers, if any.
Error sendHop(const Transfer& t, CURLU* u, const Request& req, const Hop& hop, Reading& seen,
              std::chrono::steady_clock::time_point deadline) {
  CURL* h = t.easy;
  curl_easy_reset(h);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = headerList(req, hop);
  curl_easy_setopt(h, CURLOPT_CURLU, u);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &seen);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &seen);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  const std::optional<Proxy> proxy = setProxy(h, originOf(u));
  setTrustedRoots(h);
  setMethod(h, hop);
  if (req.onTick || req.shouldStop) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &seen);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left > 0 ? left : 1));

  trace::request(hop.method, shownUrl(hop.url), req.headers, hop.withAuthorization);
  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = performWatched(t);
  curl_slist_free_all(headers);
  const Error e = hopError(h, rc, errbuf, req, hop, proxy, seen);
  traceReply(seen, e, std::chrono::steady_clock::now() - started);
  return e;
}

// The exchange a callback's exception ended: memory running out is an
// error like any other; anything else goes on up, now that libcurl's
// frames are off the stack.
Response outcomeOfFault(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc&) {
    Response res;
    res.error = fail("out of memory");
    return res;
  }
}

CURLU* parsedUrl(const std::string& url) {
  CURLU* u = curl_url();
  curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS | CURLU_URLENCODE);
  return u;
}

}  // namespace

Response perform(const Request& req, const BodySink& sink) {
  const auto deadline = std::chrono::steady_clock::now() + req.limit;
  Hop hop{req.method, req.url, req.body, false};
  CURLU* first = parsedUrl(req.url);
  const Origin home = originOf(first);
  curl_url_cleanup(first);
  const TransferLease transfer;

  for (int redirects = 0;; ++redirects) {
    Response res;
    if (Error e = checkUrl(req.method, hop.url)) {
      res.error = e;
      return res;
    }
    CURLU* u = parsedUrl(hop.url);
    // Credentials stay with the origin they were given for.
    hop.withAuthorization = !req.authorization.empty() && originOf(u) == home;
    Reading seen;
    seen.sink = &sink;
    seen.onHead = &req.onHead;
    seen.request = &req;
    res.error = sendHop(transfer.get(), u, req, hop, seen, deadline);
    curl_url_cleanup(u);
    if (seen.fault) return outcomeOfFault(seen.fault);
    if (res.error) return res;

    res.status = seen.headersDone ? seen.head.status : 0;
    if (seen.stopped) {
      res.end = BodyEnd::Stopped;
    } else if (seen.broken) {
      res.end = BodyEnd::Broken;
      res.cause = *seen.broken;
    }
    char* next = nullptr;
    if (!seen.followed() || res.end != BodyEnd::Complete ||
        curl_easy_getinfo(transfer.get().easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) {
      return res;
    }
    hop.url = next;
    // The tenth redirect reply ends the exchange.
    if (redirects + 1 >= kMaxRedirects) {
      res = Response{};
      res.error = fail(failure(req.method, hop.url, "stopped after 10 redirects"));
      return res;
    }
    if (seen.head.status != 307 && seen.head.status != 308 && hop.method != "GET" &&
        hop.method != "HEAD") {
      hop.method = "GET";
      hop.body.reset();
    }
  }
}

}  // namespace http
