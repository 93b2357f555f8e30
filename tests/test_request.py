"""The service client, end to end through `vumo whoami`: URL, headers,
status mapping, size limit, cut-off replies, TLS, redirects and proxies."""

import subprocess

import pytest

from conftest import free_port
from vumo_devservice import Service, big, pattern_bytes, redirect, truncated
from witness import Witness

LIMIT = 8 * 1024 * 1024
NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
EXPIRED = "vumo: session expired — run `vumo login`\n"


def test_whoami_prints_the_reply_reindented(vumo, service, signed_in):
    signed_in(vumo, service, token="tok-123")
    service.reply("GET", "/v1/me", body=b'{"phone":"+919876543210","name":"Asha","n":1.50,'
                                        b'"tags":[],"x":{"b":1,"a":[1e3,"<&>"]}}')
    r = vumo.run("whoami")
    assert (r.code, r.err) == (0, b"")
    assert r.stdout == ('{\n  "phone": "+919876543210",\n  "name": "Asha",\n  "n": 1.50,\n'
                        '  "tags": [],\n  "x": {\n    "b": 1,\n    "a": [\n      1e3,\n'
                        '      "<&>"\n    ]\n  }\n}\n')
    req = service.last
    assert (req.method, req.target, req.body) == ("GET", "/v1/me", b"")
    assert req.header("Content-Type") == "application/json"
    assert req.header("User-Agent") == "vumo-cli/0.1.0"
    assert req.header("Authorization") == "Bearer tok-123"
    assert req.header("Accept") is None
    for name in ("Content-Type", "User-Agent", "Authorization"):
        assert req.header_count(name) == 1


def test_me_and_json_mode_print_the_same(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("GET", "/v1/me", body=b"  {\"a\":1}\n")
    outs = {vumo.run(*args).out for args in (["me"], ["whoami"], ["--json", "me"], ["me", "x"])}
    assert outs == {b'{\n  "a": 1\n}\n\n'}


@pytest.mark.parametrize("body, out", [
    (b"", b"\n"),
    (b"hello", b"hello\n"),
    (b"[]", b"[]\n"),
    (b'{"a":1} x', b'{"a":1} x\n'),
])
def test_whoami_prints_bodies_that_are_not_one_json_value_unchanged(vumo, service, signed_in,
                                                                    body, out):
    signed_in(vumo, service)
    service.reply("GET", "/v1/me", status=204 if not body else 200, body=body)
    r = vumo.run("whoami")
    assert (r.code, r.out) == (0, out)


def test_environment_overrides_origin_and_token(vumo, service, signed_in):
    other = Service()
    try:
        signed_in(vumo, other, token="file-token")
        service.reply("GET", "/v1/me", json={})
        r = vumo.run("whoami", env={"VUMO_API": service.origin + "///",
                                    "VUMO_TOKEN": "env-token"})
        assert r.code == 0, r.stderr
        assert service.last.header("Authorization") == "Bearer env-token"
        assert other.requests == []
        assert b"file-token" in vumo.credentials.read_bytes()
    finally:
        other.close()


def test_credentials_file_keys_match_without_regard_to_case(vumo, service):
    vumo.config_dir.mkdir()
    vumo.credentials.write_text('{"API": "%s/", "Session_Token": "t-1", "extra": [1]}'
                                % service.origin)
    service.reply("GET", "/v1/me", json={})
    assert vumo.run("whoami").code == 0
    assert service.last.header("Authorization") == "Bearer t-1"


# The last: only ASCII letters fold, so a key that differs from a field
# name by 0x20 in another byte ("_" against DEL) names no field.
@pytest.mark.parametrize("content", [
    b"not json", b"", b'{"session_token": 5}', b"\xff\xfe",
    b'{"api": "http://127.0.0.1:9", "session\\u007ftoken": "t-1"}',
])
def test_damaged_credentials_count_as_signed_out(vumo, content):
    vumo.config_dir.mkdir()
    vumo.credentials.write_bytes(content)
    r = vumo.run("whoami")
    assert (r.code, r.stderr) == (1, NOT_SIGNED_IN)


def test_default_origin_and_config_dir_resolution(vumo, service):
    # A sign-in under ~/.config/vumo that names no origin: the call goes to
    # the default origin, seen here as the tunnel asked of a local proxy.
    vumo.config_dir = vumo.home / ".config" / "vumo"
    vumo.config_dir.mkdir(parents=True)
    vumo.credentials.write_text('{"session_token": "home-token"}')
    r = vumo.run("whoami", env={"VUMO_CONFIG_DIR": "", "XDG_CONFIG_HOME": None,
                                "https_proxy": service.origin})
    assert (r.code, r.stderr) == (1, "vumo: cannot reach https://api.vumo.ai: the proxy refused the "
                                     "tunnel with status 404 — check the proxy settings "
                                     "(https_proxy, no_proxy)\n")
    assert (service.last.method, service.last.target) == ("CONNECT", "api.vumo.ai:443")


def test_xdg_config_home_holds_the_credentials(vumo, service, signed_in, tmp_path):
    xdg = tmp_path / "xdg"
    vumo.config_dir = xdg / "vumo"
    signed_in(vumo, service, token="xdg-token")
    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_CONFIG_DIR": None, "XDG_CONFIG_HOME": str(xdg)})
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer xdg-token"


def test_home_config_holds_the_credentials(vumo, service, signed_in):
    vumo.config_dir = vumo.home / ".config" / "vumo"
    signed_in(vumo, service, token="home-token")
    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_CONFIG_DIR": "", "XDG_CONFIG_HOME": "relative/ignored"})
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer home-token"


@pytest.mark.parametrize("status, reply, message", [
    (401, b'{"error":"expired"}', None),
    (404, b'{"error":"no such item"}', "GET /v1/me: 404 no such item"),
    (500, b"  internal failure\n", "GET /v1/me: 500 internal failure"),
    (502, b"", "GET /v1/me: 502 "),
    (400, b'{"error":"","code":7}', 'GET /v1/me: 400 {"error":"","code":7}'),
    (400, b'{"ERROR":"bad"}', "GET /v1/me: 400 bad"),
    (400, b'{"error":5}', 'GET /v1/me: 400 {"error":5}'),
    (304, b"", "GET /v1/me: 304 "),
    (300, b"choose", "GET /v1/me: 300 choose"),
])
def test_failed_statuses(vumo, service, signed_in, status, reply, message):
    signed_in(vumo, service)
    service.reply("GET", "/v1/me", status=status, body=reply)
    r = vumo.run("whoami")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == (EXPIRED if message is None else f"vumo: {message}\n")


def test_not_signed_in_sends_nothing(vumo, service):
    r = vumo.run("whoami", env={"VUMO_API": service.origin})
    assert (r.code, r.stderr) == (1, NOT_SIGNED_IN)
    assert service.requests == []


NO_WEB_SCHEME = "VUMO_API must start with http:// or https:// (got {})"


@pytest.mark.parametrize("origin, message", [
    ("/", NO_WEB_SCHEME.format('"/"')),
    ("127.0.0.1:9", NO_WEB_SCHEME.format('"127.0.0.1:9"')),
    ("ftp://127.0.0.1", NO_WEB_SCHEME.format('"ftp://127.0.0.1"')),
    ("http:127.0.0.1", NO_WEB_SCHEME.format('"http:127.0.0.1"')),
    ("http://", 'Get "http:/v1/me": no host in request URL'),
    ("http://?x", 'Get "http://?x/v1/me": no host in request URL'),
    ("http://127.0.0.1\x01", 'parse "http://127.0.0.1\\x01/v1/me": invalid control character in URL'),
])
def test_unusable_origins_fail_before_sending(vumo, origin, message):
    r = vumo.run("whoami", env={"VUMO_API": origin, "VUMO_TOKEN": "t"})
    assert (r.code, r.stderr) == (1, f"vumo: {message}\n")


def test_refused_connection_names_the_origin_and_a_next_step(vumo):
    port = free_port()
    r = vumo.run("whoami", env={"VUMO_API": f"http://127.0.0.1:{port}/base/", "VUMO_TOKEN": "t"})
    assert (r.code, r.stderr) == (1, f"vumo: cannot reach http://127.0.0.1:{port}: connection "
                                     "refused — is the service running? (VUMO_API sets the address)\n")


@pytest.mark.parametrize("size, ok", [(LIMIT, True), (LIMIT + 1, False), (9 * 1024 * 1024, False)])
@pytest.mark.parametrize("framing", ["length", "chunked"])
def test_reply_size_limit(vumo, service, signed_in, size, ok, framing):
    signed_in(vumo, service)
    service.on("GET", "/v1/me", big(size, framing=framing))
    r = vumo.run("whoami")
    if ok:
        assert (r.code, r.out) == (0, pattern_bytes(size) + b"\n")
    else:
        assert (r.code, r.out) == (1, b"")
        assert r.stderr == "vumo: GET /v1/me: reply exceeds the 8 MiB limit\n"


def test_failure_reply_over_the_limit_is_cut_silently(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("GET", "/v1/me", big(LIMIT + 100, pattern=b"x", status=500))
    r = vumo.run("whoami")
    assert r.code == 1
    assert r.stderr == "vumo: GET /v1/me: 500 " + "x" * 512 + "…\n"


def test_success_reply_cut_off_is_a_failure(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("GET", "/v1/me", truncated(b'{"phone":', announce=100))
    r = vumo.run("whoami")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr.startswith("vumo: GET /v1/me: reply cut off: ")


def test_failure_reply_cut_off_uses_what_arrived(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("GET", "/v1/me", truncated(b"upstream down", announce=100, status=503))
    r = vumo.run("whoami")
    assert (r.code, r.stderr) == (1, "vumo: GET /v1/me: 503 upstream down\n")


def test_paths_are_sent_as_written(vumo, service):
    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_API": service.origin + "/a/../b/.", "VUMO_TOKEN": "t"})
    assert r.code == 1  # the fake knows no such route
    assert service.last.target == "/a/../b/./v1/me"


# --- TLS --------------------------------------------------------------------


@pytest.mark.parametrize("variable", ["SSL_CERT_FILE", "SSL_CERT_DIR"])
def test_https_with_a_private_ca(vumo, tls_service, signed_in, ca, variable):
    signed_in(vumo, tls_service, token="tls-token")
    tls_service.reply("GET", "/v1/me", json={"ok": True})
    path = ca.ca_file if variable == "SSL_CERT_FILE" else ca.ca_dir
    r = vumo.run("whoami", env={variable: str(path)})
    assert (r.code, r.out) == (0, b'{\n  "ok": true\n}\n'), r.stderr
    assert tls_service.last.tls


def test_https_with_an_untrusted_certificate_fails(vumo, tls_service, signed_in):
    signed_in(vumo, tls_service)
    tls_service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami")
    assert (r.code, r.stderr) == (1, f"vumo: cannot reach {tls_service.origin}: its certificate is "
                                     "not trusted (unable to get local issuer certificate) — for a "
                                     "private certificate authority, set SSL_CERT_FILE to its "
                                     "certificate\n")
    assert tls_service.requests == []


CLOCK_STEP = " — check this computer's clock; SSL_CERT_FILE sets the trusted certificates\n"


@pytest.mark.parametrize("which, problem", [
    ("untrusted", "its certificate is not trusted ("),
    ("wrong_host", "its certificate is for another host name ("),
    ("expired", "its certificate has expired" + CLOCK_STEP),
    ("not_yet_valid", "its certificate is not valid yet" + CLOCK_STEP),
])
def test_https_certificate_checks_are_never_off(vumo, ca, signed_in, which, problem):
    svc = Service(tls=getattr(ca, which))
    try:
        signed_in(vumo, svc)
        r = vumo.run("whoami", env={"SSL_CERT_FILE": str(ca.ca_file)})
        assert r.code == 1
        assert r.stderr.startswith(f"vumo: cannot reach {svc.origin}: {problem}")
        assert "SSL_CERT_FILE" in r.stderr
        assert svc.requests == []
    finally:
        svc.errors.clear()
        svc.close()


# --- Redirects ----------------------------------------------------------------


def test_redirect_on_the_same_origin_keeps_the_token(vumo, service, signed_in):
    signed_in(vumo, service, token="tok")
    service.on("GET", "/v1/me", redirect(302, "/v1/me2"))
    service.reply("GET", "/v1/me2", json={"moved": 1})
    r = vumo.run("whoami")
    assert (r.code, r.out) == (0, b'{\n  "moved": 1\n}\n')
    assert [q.target for q in service.requests] == ["/v1/me", "/v1/me2"]
    assert service.requests[1].header("Authorization") == "Bearer tok"


def test_redirect_to_another_origin_drops_the_token(vumo, service, signed_in):
    other = Service()
    try:
        signed_in(vumo, service, token="secret-tok")
        service.on("GET", "/v1/me", redirect(307, other.origin + "/elsewhere"))
        other.reply("GET", "/elsewhere", json={})
        # Same host, other port: still another origin.
        assert vumo.run("whoami").code == 0
        assert other.last.header("Authorization") is None
        assert other.last.header("User-Agent") == "vumo-cli/0.1.0"
    finally:
        other.close()


def test_redirect_to_localhost_name_drops_the_token(vumo, service, signed_in):
    signed_in(vumo, service, token="secret-tok")
    service.on("GET", "/v1/me", redirect(301, f"http://localhost:{service.port}/v1/other"))
    service.reply("GET", "/v1/other", json={})
    assert vumo.run("whoami").code == 0
    assert service.last.header("Authorization") is None


def test_ten_redirects_are_too_many(vumo, service, signed_in):
    signed_in(vumo, service)
    for i in range(12):
        service.on("GET", f"/r{i}" if i else "/v1/me", redirect(302, f"/r{i + 1}"))
    r = vumo.run("whoami")
    assert r.code == 1
    assert r.stderr == f'vumo: Get "{service.origin}/r10": stopped after 10 redirects\n'
    assert len(service.requests) == 10


def test_nine_redirects_are_followed(vumo, service, signed_in):
    signed_in(vumo, service)
    for i in range(9):
        service.on("GET", f"/r{i}" if i else "/v1/me", redirect(302, f"/r{i + 1}"))
    service.reply("GET", "/r9", json={"end": True})
    r = vumo.run("whoami")
    assert (r.code, r.out) == (0, b'{\n  "end": true\n}\n'), r.stderr


# --- Proxies ------------------------------------------------------------------


def test_http_proxy_from_the_environment(vumo, service):
    service.reply("GET", "/v1/me", json={"via": "proxy"})
    for variable in ("http_proxy", "all_proxy"):
        r = vumo.run("whoami", env={"VUMO_API": "http://vumo.invalid", "VUMO_TOKEN": "t",
                                    variable: service.origin})
        assert (r.code, r.out) == (0, b'{\n  "via": "proxy"\n}\n'), r.stderr
        assert service.last.target == "http://vumo.invalid/v1/me"


@pytest.mark.parametrize("variable", ["http_proxy", "ALL_PROXY"])
def test_a_host_that_only_looks_like_loopback_goes_through_the_proxy(vumo, service, variable):
    service.reply("GET", "/v1/me", json={"via": "proxy"})
    for host in ("127.example.com", "localhost.example.com"):
        r = vumo.run("whoami", env={"VUMO_API": f"http://{host}", "VUMO_TOKEN": "t",
                                    variable: service.origin, "no_proxy": "other.invalid"})
        assert (r.code, r.out) == (0, b'{\n  "via": "proxy"\n}\n'), r.stderr
        assert service.last.target == f"http://{host}/v1/me"


@pytest.mark.parametrize("host", ["127.0.0.1", "127.0.0.2", "localhost", "[::1]"])
def test_loopback_never_goes_through_the_proxy(vumo, host):
    proxy = Service()
    port = free_port()
    try:
        for no_proxy in (None, "vumo.invalid"):
            r = vumo.run("whoami", env={"VUMO_API": f"http://{host}:{port}", "VUMO_TOKEN": "t",
                                        "http_proxy": proxy.origin, "HTTP_PROXY": proxy.origin,
                                        "no_proxy": no_proxy})
            # Direct, to a port where nothing listens.
            assert r.stderr.startswith(f"vumo: cannot reach http://{host}:{port}: connection "
                                       "refused")
        assert proxy.requests == []
    finally:
        proxy.close()


PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY")


def proxy_taken(witnesses):
    """The variable whose proxy took a connection since the last call (None
    when none did), and the counts set back."""
    taken = [v for v, w in witnesses.items() if w.connections > w.seen]
    for w in witnesses.values():
        w.seen = w.connections
    assert len(taken) <= 1, taken
    return taken[0] if taken else None


# Which proxy a request goes through, beside curl's own choice with the same
# environment: each variable names a proxy of its own that counts what it
# takes. Upper-case HTTP_PROXY is never read (a CGI request's "Proxy:"
# header arrives in it).
@pytest.mark.parametrize("scheme, variables, no_proxy, chosen", [
    ("http", PROXY_VARIABLES, None, "http_proxy"),
    ("http", ["HTTP_PROXY"], None, None),
    ("http", ["HTTP_PROXY", "all_proxy"], None, "all_proxy"),
    ("http", ["HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"], None, "ALL_PROXY"),
    ("http", ["https_proxy", "HTTPS_PROXY"], None, None),
    ("https", PROXY_VARIABLES, None, "https_proxy"),
    ("https", ["http_proxy", "HTTPS_PROXY", "all_proxy"], None, "HTTPS_PROXY"),
    ("https", ["http_proxy", "HTTP_PROXY", "ALL_PROXY"], None, "ALL_PROXY"),
    ("https", ["https_proxy"], "example.test", None),
    ("http", ["http_proxy"], "other.test, .example.test", None),
    ("http", ["http_proxy"], "other.test", "http_proxy"),
], ids=["http: http_proxy first", "http: HTTP_PROXY unread", "http: then all_proxy",
        "http: then ALL_PROXY", "http: no https proxy", "https: https_proxy first",
        "https: then HTTPS_PROXY", "https: then ALL_PROXY", "https: no_proxy",
        "http: no_proxy list", "http: no_proxy elsewhere"])
def test_the_proxy_chosen_is_the_one_curl_chooses(vumo, scheme, variables, no_proxy, chosen):
    witnesses = {v: Witness() for v in variables}
    for w in witnesses.values():
        w.seen = 0
    env = {v: w.origin for v, w in witnesses.items()}
    env["no_proxy"] = no_proxy
    url = f"{scheme}://api.example.test"
    try:
        vumo.run("whoami", env={"VUMO_API": url, "VUMO_TOKEN": "t", **env})
        ours = proxy_taken(witnesses)
        subprocess.run(["curl", "-q", "-sS", "-o", "/dev/null", "--max-time", "20", url + "/v1/me"],
                       env=vumo.environment(env), capture_output=True, timeout=30)
        assert (ours, proxy_taken(witnesses)) == (chosen, chosen)
    finally:
        for w in witnesses.values():
            w.close()


# A failure on the way to the proxy names the proxy and its variable, its
# password masked, and points at the proxy settings, not at the service.
@pytest.mark.parametrize("api, variable, proxy, shown, problem", [
    ("http://api.example.test", "http_proxy", "http://127.0.0.1:{port}",
     "http://127.0.0.1:{port}",
     "refused the connection — check that it is running, and the proxy settings "
     "(http_proxy, no_proxy)"),
    ("https://api.example.test", "https_proxy", "http://pu:PROXYPW@127.0.0.1:{port}",
     "http://***@127.0.0.1:{port}",
     "refused the connection — check that it is running, and the proxy settings "
     "(https_proxy, no_proxy)"),
    ("http://api.example.test", "ALL_PROXY", "socks5h://127.0.0.1:{port}",
     "socks5h://127.0.0.1:{port}",
     "refused the connection — check that it is running, and the proxy settings "
     "(ALL_PROXY, no_proxy)"),
    ("http://api.example.test", "https_proxy", "http://127.0.0.1:{port}", None, None),
    ("https://api.example.test", "https_proxy", "htp://pu:PROXYPW@127.0.0.1:{port}",
     "htp://***@127.0.0.1:{port}",
     "has a scheme vumo cannot use — set https_proxy to an http://, https:// or socks5:// "
     "address, or unset it"),
    ("http://api.example.test", "ALL_PROXY", "http://pu:PROXYPW@proxy.invalid:{port}",
     "http://***@proxy.invalid:{port}",
     "has a host name that cannot be found — check the proxy settings (ALL_PROXY, no_proxy) "
     "and your network"),
    ("https://api.example.test", "HTTPS_PROXY", "socks5h://proxy.invalid:{port}",
     "socks5h://proxy.invalid:{port}",
     "has a host name that cannot be found — check the proxy settings (HTTPS_PROXY, no_proxy) "
     "and your network"),
], ids=["refused", "refused, with a password", "socks refused", "another scheme's proxy",
        "unsupported scheme", "host not found", "socks host not found"])
def test_a_failing_proxy_is_named(vumo, api, variable, proxy, shown, problem):
    port = free_port()
    r = vumo.run("whoami", env={"VUMO_API": api, "VUMO_TOKEN": "t",
                                variable: proxy.format(port=port)})
    assert r.code == 1
    if shown is None:  # a proxy for the other scheme is not in the way
        assert r.stderr.startswith(f"vumo: cannot reach {api}: host name not found")
        return
    assert r.stderr == (f"vumo: cannot reach {api}: the proxy {shown.format(port=port)} "
                        f"(from {variable}) {problem}\n")


# A proxy that takes the connection and then fails is named too: one that
# speaks no TLS behind an https:// address, for an http:// origin as for an
# https:// one, and a SOCKS proxy that closes during its handshake.
@pytest.mark.parametrize("api, variable, scheme, problem", [
    ("https://api.example.test", "https_proxy", "https",
     "failed the TLS handshake ({detail}) — check that it is an HTTPS proxy; a plain one is "
     "written http:// in https_proxy"),
    ("http://api.example.test", "http_proxy", "https",
     "failed the TLS handshake ({detail}) — check that it is an HTTPS proxy; a plain one is "
     "written http:// in http_proxy"),
    ("https://api.example.test", "ALL_PROXY", "socks5",
     "broke off the handshake ({detail}) — check that it is running and speaks socks5, and the "
     "proxy settings (ALL_PROXY, no_proxy)"),
    ("http://api.example.test", "all_proxy", "socks5h",
     "broke off the handshake ({detail}) — check that it is running and speaks socks5h, and the "
     "proxy settings (all_proxy, no_proxy)"),
], ids=["plain proxy for https", "plain proxy for http", "socks closes", "socks5h closes"])
def test_a_proxy_that_fails_its_handshake_is_named(vumo, service, api, variable, scheme,
                                                   problem):
    service.reply("GET", "/v1/me", json={})
    closing = Witness()
    try:
        port = service.port if scheme == "https" else closing.port
        proxy = f"{scheme}://127.0.0.1:{port}"
        r = vumo.run("whoami", env={"VUMO_API": api, "VUMO_TOKEN": "t", variable: proxy})
        assert r.code == 1
        head = f"vumo: cannot reach {api}: the proxy {proxy} (from {variable}) "
        assert r.stderr.startswith(head), r.stderr
        detail = r.stderr[len(head):].split("(", 1)[1].split(")", 1)[0]
        assert detail and "VUMO_API" not in r.stderr
        assert r.stderr == head + problem.format(detail=detail) + "\n"
    finally:
        closing.close()


@pytest.mark.parametrize("variable", ["HTTPS_PROXY", "ALL_PROXY"])
def test_a_refused_tunnel_names_the_variable_of_its_proxy(vumo, service, variable):
    r = vumo.run("whoami", env={"VUMO_API": "https://api.example.test", "VUMO_TOKEN": "t",
                                variable: service.origin})
    assert (r.code, r.stderr) == (1, "vumo: cannot reach https://api.example.test: the proxy "
                                     "refused the tunnel with status 404 — check the proxy "
                                     f"settings ({variable}, no_proxy)\n")


def test_no_proxy_and_loopback_go_direct(vumo, service):
    proxy = Service()
    try:
        service.reply("GET", "/v1/me", json={})
        r = vumo.run("whoami", env={"VUMO_API": service.origin, "VUMO_TOKEN": "t",
                                    "http_proxy": proxy.origin})
        assert r.code == 0, r.stderr
        for variable, value in [("no_proxy", "vumo.invalid"), ("NO_PROXY", "x.test, .invalid"),
                                ("no_proxy", "*")]:
            r = vumo.run("whoami", env={"VUMO_API": "http://vumo.invalid", "VUMO_TOKEN": "t",
                                        "http_proxy": proxy.origin, variable: value})
            # Went direct, and the name does not resolve.
            assert r.stderr == ("vumo: cannot reach http://vumo.invalid: host name not found — "
                                "check the address (VUMO_API sets it) and your network\n"), variable
        assert proxy.requests == []
    finally:
        proxy.close()


# --- Secrets ------------------------------------------------------------------


def test_the_token_never_reaches_the_output(vumo, service, signed_in):
    signed_in(vumo, service, token="s3cret-token")
    # The service echoes the token it was sent, in its message and beside it.
    echo = {"error": "bad token s3cret-token", "session_token": "s3cret-token"}
    for status, args in [(401, ["whoami"]), (500, ["whoami"]), (500, ["chat", "hi"]),
                         (403, ["memory", "add", "a", "b", "c"])]:
        service.reply("*", "*", status=status, json=echo)
        r = vumo.run(*args)
        assert r.code == 1
        assert b"s3cret-token" not in r.out + r.err, args
        if status != 401:
            assert "bad token ***" in r.stderr, args


@pytest.mark.parametrize("status, method, body", [
    (301, "GET", b""), (302, "GET", b""), (303, "GET", b""),
    (307, "POST", b'{"no_music":true,"text":"fan off"}'),
    (308, "POST", b'{"no_music":true,"text":"fan off"}'),
])
def test_redirected_post(vumo, service, signed_in, status, method, body):
    signed_in(vumo, service, token="tok")
    service.on("POST", "/v1/voice/turn", redirect(status, "/v1/turn2"))
    service.reply("*", "/v1/turn2", json={"response": "ok"})
    r = vumo.run("do", "fan", "off")
    assert (r.code, r.out) == (0, b"ok\n"), r.stderr
    moved = service.last
    assert (moved.method, moved.target, moved.body) == (method, "/v1/turn2", body)
    assert moved.header("Authorization") == "Bearer tok"
