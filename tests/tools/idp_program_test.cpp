// pig-idp as a client meets it: the program started on a free loopback port, spoken to with
// libcurl and plain sockets, its ID tokens checked with the key it publishes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "idp_support.hpp"
#include "temp_dir.hpp"
#include "test_wait.hpp"

// POSIX leaves this declaration to the program; both process classes below pass the environment
// on.
extern char** environ;

namespace pig::idp::test {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A file that cannot be opened reads as an empty string, so the caller's comparison fails rather
// than this function.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program, started with `args` (through `sh -c` when `shell_prefix` is given, for limits),
// its standard error in a file. Stopped by its process id when the object goes.
class IdpProcess {
  public:
    // Starts the program with standard output on a pipe, which first_line() reads, and standard
    // error in a file. If the start fails it throws, so a finished object has a running child.
    IdpProcess(const std::vector<std::string>& args, fs::path stderr_file,
               const std::string& shell_prefix = "")
        : stderr_file_(std::move(stderr_file)) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child. The duplicate made on its standard
        // output does not carry the flag and is the one that stays open.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // Truncating gives each start an empty file, even when several programs use the same path
        // one after the other.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv;
        // With a prefix, sh -c takes the first word after its script as $0, here the program, and
        // the rest as its arguments. The exec keeps the process id, so later signals reach the
        // program and not a shell.
        if (shell_prefix.empty()) {
            argv.push_back(PIG_IDP_PROGRAM);
            argv.insert(argv.end(), args.begin(), args.end());
        } else {
            // The arguments travel as "$@", never through the shell's parser.
            argv = {"/bin/sh", "-c", shell_prefix + "; exec \"$0\" \"$@\"", PIG_IDP_PROGRAM};
            argv.insert(argv.end(), args.begin(), args.end());
        }
        // The pointers lead into the strings of argv, so argv must not change from here until the
        // program has been spawned. The list ends with a null pointer.
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // posix_spawn returns the error number itself, so anything but 0 is a failure.
        const int rc = ::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end closed, the pipe ends when the program does, which lets
        // first_line() notice an early exit at once.
        out_ = fds[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + std::string(PIG_IDP_PROGRAM));
        }
    }
    // Asks the program to stop and waits until it has, so no process outlives its test. The check
    // matters because wait_exit() sets the id to -1, and signalling -1 would reach every process
    // the user may signal.
    ~IdpProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
    }
    // A copy would stop the same process and close the same descriptor twice.
    IdpProcess(const IdpProcess&) = delete;
    IdpProcess& operator=(const IdpProcess&) = delete;

    // The first line on standard output; empty when the program ended before writing one.
    std::string first_line() {
        // Reads single bytes so that nothing after the newline is taken. A line cut off by the end
        // of the output or by the deadline is dropped and counts as empty.
        std::string line;
        const auto end = std::chrono::steady_clock::now() + pig::test::kEventDeadline;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            // Short waits let the loop look at the deadline again. A closed pipe also ends the
            // wait, and the read then returns 0.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // "http://127.0.0.1:PORT" from the first line, which must have that form.
    std::string origin() {
        // The line can be read from the pipe just once, so its parts are kept for later calls.
        if (origin_.empty()) {
            const std::string line = first_line();
            constexpr std::string_view prefix = "listening http://127.0.0.1:";
            // The smaller of the two lengths keeps substr from throwing when the line is shorter
            // than the prefix; digits is then empty and the check below reports the line.
            const std::string digits = line.substr(std::min(line.size(), prefix.size()));
            if (line.rfind(prefix, 0) != 0 || digits.empty() || digits.size() > 5 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                throw std::runtime_error("unexpected first line [" + line +
                                         "], stderr: " + read_file(stderr_file_));
            origin_ = line.substr(std::string_view("listening ").size());
            port_ = std::stoi(digits);
        }
        return origin_;
    }
    int port() {
        // Reading the origin is what sets port_.
        origin();
        return port_;
    }

    // The exit status once it has ended (-1 when it is still running at the deadline or was
    // ended by a signal).
    int wait_exit() {
        // Polls without blocking, so a program that hangs fails the test instead of stopping it.
        // At the deadline the id is kept and the destructor still ends the process.
        int status = 0;
        const bool ended =
            pig::test::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        // The process has been collected and its id may be given to another, so the destructor
        // must not use it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Only sends the signal; wait_exit() or the destructor collects the process afterwards.
    void terminate() { ::kill(pid_, SIGTERM); }
    std::string stderr_text() const { return read_file(stderr_file_); }

  private:
    fs::path stderr_file_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string origin_;
    int port_ = 0;
};

struct HttpResult {
    // Stays 0 when no response came.
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    // The name must be given in lower case. A missing header and an empty one both give an empty
    // string.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which then
    // fails the caller's check.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One request, never following a redirect, never through a proxy.
HttpResult http(const std::string& url, const std::optional<std::string>& form = std::nullopt) {
    HttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // The star switches proxies off for every host, including one set in the environment.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // The tests read the Location of a 302 themselves, and at the usual redirect address nobody
    // listens.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    // The plus turns the lambda into a plain function pointer, which a variadic call needs.
    // libcurl stops the transfer if the callback returns another number than it was given.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t, std::size_t n, void* out) -> std::size_t {
            static_cast<std::string*>(out)->append(data, n);
            return n;
        });
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(
        curl.get(), CURLOPT_HEADERFUNCTION,
        +[](char* data, std::size_t, std::size_t n, void* out) -> std::size_t {
            std::string line(data, n);
            const std::size_t colon = line.find(':');
            // libcurl also hands over the status line and the closing blank line here; without a
            // colon they are skipped. Of a repeated header the last value stays.
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(c));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                value.erase(value.find_last_not_of("\r\n") + 1);
                (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
            }
            return n;
        });
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &result.headers);
    if (form) {
        // libcurl does not copy the form, which therefore has to live until the transfer is done.
        // Setting it also turns the request into a POST.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form->size()));
    }
    const CURLcode rc = curl_easy_perform(curl.get());
    // A failed transfer marks the test as failed but still returns, with whatever had arrived.
    if (rc != CURLE_OK) ADD_FAILURE() << url << ": " << curl_easy_strerror(rc);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// A plain socket, for what libcurl will not send.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // send may take only part of the bytes, so the rest is sent again. MSG_NOSIGNAL turns a closed
    // connection into an error here; otherwise SIGPIPE would end the whole test program.
    void send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything until the peer closes; nothing when it does not close by the deadline.
    std::optional<std::string> read_to_end() {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + pig::test::kEventDeadline;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // A reset counts as an end like an orderly close, and what came before it is returned.
            // Only the deadline gives no value.
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

  private:
    int fd_ = -1;
};

// Only compared as text, since http() does not follow the redirect there.
constexpr const char* kRedirect = "http://127.0.0.1:8123/callback";
// Blanks, reserved characters and UTF-8: a client must get its state back byte for byte.
const std::string kState = "x y&z=1/\xC3\xA9%+?#";

// A complete request that yields a code; tests change a copy of it. Its challenge belongs to the
// verifier in token_fields(), so changing one of the two breaks the exchange.
Fields authorize_fields() {
    return {{"response_type", "code"},         {"client_id", "pig-desktop"},
            {"redirect_uri", kRedirect},       {"state", kState},
            {"nonce", "n-0S6_WzA2Mj"},         {"code_challenge", std::string(kChallenge)},
            {"code_challenge_method", "S256"}, {"login_hint", "alice"}};
}

// The redirect address and client must be those the code was asked for with; a test that changes
// them in the first request has to change them here as well.
Fields token_fields(const std::string& code) {
    return {{"grant_type", "authorization_code"},
            {"code", code},
            {"redirect_uri", kRedirect},
            {"client_id", "pig-desktop"},
            {"code_verifier", std::string(kVerifier)}};
}

// Removes every field of that name before adding the new one, so exactly one is left, now at the
// end. Without a value it just removes.
void set_field(Fields& fields, const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    if (value) fields.emplace_back(name, *value);
}

// One program serves all tests of this fixture. They stay independent because each asks for its
// own codes.
class IdpProgramTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<pig::test::TempDir>("pig-idp-test");
        // Port 0 lets the system choose a free one, which origin() then learns. The one-second
        // read time-out is what the slow-client test waits for.
        idp_ = std::make_unique<IdpProcess>(
            std::vector<std::string>{"--port", "0", "--client-id", "pig-desktop,pig-other",
                                     "--read-timeout", "1"},
            dir_->path() / "idp.err");
        // Waits for the announced address, so no test connects before the program listens.
        origin_ = idp_->origin();
    }
    static void TearDownTestSuite() {
        // The program is stopped before the folder that holds its log is removed.
        idp_.reset();
        dir_.reset();
    }

    static HttpResult authorize(const Fields& fields) {
        return http(origin_ + "/authorize?" + form_of(fields));
    }
    // The code of a successful /authorize.
    static std::string code_for(const Fields& fields = authorize_fields()) {
        // A failed check here does not stop the caller, which gets an empty string and has to test
        // for it where it matters.
        const HttpResult r = authorize(fields);
        EXPECT_EQ(r.status, 302) << r.body;
        const auto q = query_of(r.header("location"));
        const auto it = q.find("code");
        return it == q.end() ? std::string() : it->second;
    }
    static HttpResult token(const Fields& fields) {
        return http(origin_ + "/token", form_of(fields));
    }

    static std::unique_ptr<pig::test::TempDir> dir_;
    static std::unique_ptr<IdpProcess> idp_;
    static std::string origin_;
};

std::unique_ptr<pig::test::TempDir> IdpProgramTest::dir_;
std::unique_ptr<IdpProcess> IdpProgramTest::idp_;
std::string IdpProgramTest::origin_;

TEST_F(IdpProgramTest, DiscoveryDocumentDescribesTheProvider) {
    const HttpResult r = http(origin_ + "/.well-known/openid-configuration");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    const auto doc = r.json();
    ASSERT_TRUE(doc.is_object()) << r.body;
    // A braced string becomes a JSON array with one element, which is the form the supported
    // values are expected in.
    const std::pair<const char*, nlohmann::json> rows[] = {
        {"issuer", origin_},
        {"authorization_endpoint", origin_ + "/authorize"},
        {"token_endpoint", origin_ + "/token"},
        {"jwks_uri", origin_ + "/jwks"},
        {"response_types_supported", {"code"}},
        {"code_challenge_methods_supported", {"S256"}},
        {"id_token_signing_alg_values_supported", {"RS256"}},
        {"subject_types_supported", {"public"}},
    };
    // The null default makes a missing field show up as a mismatch with its name, not as an
    // exception.
    for (const auto& [name, value] : rows)
        EXPECT_EQ(doc.value(name, nlohmann::json()), value) << name;

    const auto jwks = http(doc.at("jwks_uri")).json();
    ASSERT_EQ(jwks.at("keys").size(), 1u);
    const auto& key = jwks.at("keys").at(0);
    EXPECT_EQ(key.at("kty"), "RSA");
    EXPECT_EQ(key.at("use"), "sig");
    EXPECT_EQ(key.at("alg"), "RS256");
    EXPECT_FALSE(key.at("kid").get<std::string>().empty());
    const auto pub = rsa_public_key(key);
    ASSERT_TRUE(pub);
    EXPECT_EQ(EVP_PKEY_get_bits(pub.get()), 2048);
}

TEST_F(IdpProgramTest, CodeFlowWithPkceGivesAnIdTokenSignedByThePublishedKey) {
    // Taken before the first request, as the lower bound for the time in the token.
    const auto before = std::chrono::system_clock::now();
    const HttpResult a = authorize(authorize_fields());
    ASSERT_EQ(a.status, 302) << a.body;
    const std::string location = a.header("location");
    ASSERT_EQ(location.rfind(std::string(kRedirect) + "?", 0), 0u) << location;
    const auto q = query_of(location);
    ASSERT_EQ(q.count("code"), 1u) << location;
    ASSERT_EQ(q.count("state"), 1u) << location;
    // query_of has decoded the value, so this compares the blanks, reserved characters and UTF-8
    // bytes that were sent.
    EXPECT_EQ(q.find("state")->second, kState);
    const std::string code = q.find("code")->second;

    const HttpResult t = token(token_fields(code));
    ASSERT_EQ(t.status, 200) << t.body;
    EXPECT_EQ(t.header("content-type"), "application/json");
    EXPECT_EQ(t.header("cache-control"), "no-store");
    const auto answer = t.json();
    EXPECT_EQ(answer.at("token_type"), "Bearer");
    EXPECT_EQ(answer.at("expires_in"), 3600);
    EXPECT_FALSE(answer.at("access_token").get<std::string>().empty());

    const auto jwt = split_jwt(answer.at("id_token"));
    ASSERT_TRUE(jwt) << answer.dump();
    const auto jwk = http(origin_ + "/jwks").json().at("keys").at(0);
    EXPECT_EQ(jwt->header.at("alg"), "RS256");
    // The key id ties the token to the published key that the signature is checked with below.
    EXPECT_EQ(jwt->header.at("kid"), jwk.at("kid"));
    const auto pub = rsa_public_key(jwk);
    ASSERT_TRUE(pub);
    EXPECT_TRUE(rs256_valid(*jwt, pub.get()));

    // The check above must be able to fail: the same signature over other claims does not hold.
    Jwt forged = *jwt;
    // One changed bit in the signed text is enough, as the signature itself stays the same.
    forged.signed_part[forged.signed_part.size() / 2 + 7] ^= 1;
    EXPECT_FALSE(rs256_valid(forged, pub.get()));

    const auto& c = jwt->claims;
    EXPECT_EQ(c.at("iss"), origin_);
    EXPECT_EQ(c.at("aud"), "pig-desktop");
    EXPECT_EQ(c.at("sub"), "test|alice");
    EXPECT_EQ(c.at("name"), "alice");
    EXPECT_EQ(c.at("email"), "alice@example.test");
    EXPECT_EQ(c.at("nonce"), "n-0S6_WzA2Mj");
    const std::int64_t iat = c.at("iat");
    EXPECT_EQ(c.at("exp").get<std::int64_t>() - iat, 3600);
    // Stamped by the program's clock, which is this machine's.
    const auto to_s = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    // Claims hold whole seconds, so a second of slack on both sides covers readings that fall on
    // either side of a tick.
    EXPECT_GE(iat, to_s(before) - 1);
    EXPECT_LE(iat, to_s(std::chrono::system_clock::now()) + 1);

    // Its log names requests, never what they carried.
    const std::string log = idp_->stderr_text();
    EXPECT_NE(log.find("GET /authorize 302"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /token 200"), std::string::npos) << log;
    for (const std::string& secret : {code, answer.at("access_token").get<std::string>(),
                                      answer.at("id_token").get<std::string>(),
                                      std::string(kVerifier), std::string(kChallenge)})
        EXPECT_EQ(log.find(secret), std::string::npos) << "logged: " << secret;
}

TEST_F(IdpProgramTest, TheSameUserHasTheSameSubjectAndOthersAnother) {
    // Runs the whole flow for one user, from the code to the claims. The hint changes only the
    // first request, so the subject must have travelled with the code.
    const auto subject = [](const std::string& user) {
        Fields f = authorize_fields();
        set_field(f, "login_hint", user);
        const auto t = token(token_fields(code_for(f))).json();
        return split_jwt(t.at("id_token"))->claims.at("sub").get<std::string>();
    };
    const std::string bob = subject("bob");
    EXPECT_EQ(bob, "test|bob");
    EXPECT_EQ(subject("bob"), bob);
    // The subject keeps the spelling of the user, so Bob and bob are two people.
    EXPECT_NE(subject("Bob"), bob);
}

struct AuthorizeCase {
    const char* name;
    Fields changes;  // an empty value removes the field ...
    // Taken out after the changes above have been made.
    std::vector<std::string> removed;
    Fields repeated;  // ... and these are added a second time
    int status;
    // The rows with status 400 hold a null pointer, which the loop never looks at because it moves
    // on before that.
    const char* error;  // for 302: the error in the redirect, or "" for a code
};

// A bad client or redirect address gets a plain 400 without a Location. Once those two are
// accepted, a fault is reported to the redirect address as an error, along with the state if one
// was sent.
TEST_F(IdpProgramTest, AuthorizeRefusesBadRequestsWithoutRedirectingOrWithAnError) {
    // In user_part_redirect the host is example.test; what looks like a loopback address is the
    // user part before the @. A check of the first characters alone would let it pass.
    const std::vector<AuthorizeCase> rows = {
        {"unknown_client", {{"client_id", "intruder"}}, {}, {}, 400, nullptr},
        {"missing_client", {}, {"client_id"}, {}, 400, nullptr},
        {"non_loopback_redirect",
         {{"redirect_uri", "http://example.test/cb"}},
         {},
         {},
         400,
         nullptr},
        {"https_redirect", {{"redirect_uri", "https://127.0.0.1:8123/cb"}}, {}, {}, 400, nullptr},
        {"user_part_redirect",
         {{"redirect_uri", "http://127.0.0.1:80@example.test/"}},
         {},
         {},
         400,
         nullptr},
        {"missing_redirect", {}, {"redirect_uri"}, {}, 400, nullptr},
        {"repeated_client", {}, {}, {{"client_id", "pig-desktop"}}, 400, nullptr},
        {"deny_user", {{"login_hint", "deny"}}, {}, {}, 302, "access_denied"},
        {"missing_challenge", {}, {"code_challenge"}, {}, 302, "invalid_request"},
        {"plain_method", {{"code_challenge_method", "plain"}}, {}, {}, 302, "invalid_request"},
        {"missing_method", {}, {"code_challenge_method"}, {}, 302, "invalid_request"},
        {"short_challenge", {{"code_challenge", "abc"}}, {}, {}, 302, "invalid_request"},
        {"missing_login_hint", {}, {"login_hint"}, {}, 302, "invalid_request"},
        {"bad_login_hint", {{"login_hint", "al ice"}}, {}, {}, 302, "invalid_request"},
        {"long_login_hint", {{"login_hint", std::string(65, 'a')}}, {}, {}, 302, "invalid_request"},
        {"token_response_type",
         {{"response_type", "token"}},
         {},
         {},
         302,
         "unsupported_response_type"},
        {"missing_response_type", {}, {"response_type"}, {}, 302, "invalid_request"},
        {"deny_without_state", {{"login_hint", "deny"}}, {"state"}, {}, 302, "access_denied"},
        {"localhost_redirect", {{"redirect_uri", "http://localhost:9/cb"}}, {}, {}, 302, ""},
        {"v6_redirect", {{"redirect_uri", "http://[::1]:9/cb"}}, {}, {}, 302, ""},
        {"redirect_with_query",
         {{"redirect_uri", "http://127.0.0.1:9/cb?app=pig"}},
         {},
         {},
         302,
         ""},
        {"other_client", {{"client_id", "pig-other"}}, {}, {}, 302, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fields f = authorize_fields();
        for (const auto& [name, value] : row.changes) set_field(f, name, value);
        for (const auto& name : row.removed) set_field(f, name, std::nullopt);
        // Repeats are appended directly, since set_field would replace the first one.
        f.insert(f.end(), row.repeated.begin(), row.repeated.end());
        // Looked up after the changes, so that the Location is compared with the address this row
        // really sent.
        std::string redirect;
        for (const auto& [name, value] : f)
            if (name == "redirect_uri") redirect = value;
        const bool has_state =
            std::any_of(f.begin(), f.end(), [](const auto& x) { return x.first == "state"; });

        const HttpResult r = authorize(f);
        EXPECT_EQ(r.status, row.status) << r.body;
        const std::string location = r.header("location");
        if (row.status != 302) {
            EXPECT_EQ(location, "");
            continue;
        }
        const char sep = redirect.find('?') == std::string::npos ? '?' : '&';
        EXPECT_EQ(location.rfind(redirect + sep, 0), 0u) << location;
        const auto q = query_of(location);
        if (has_state) {
            ASSERT_EQ(q.count("state"), 1u) << location;
            EXPECT_EQ(q.find("state")->second, kState);
        } else {
            EXPECT_EQ(q.count("state"), 0u) << location;
        }
        // An empty error text means that the row expects a code; each row must show exactly one of
        // the two.
        if (*row.error) {
            ASSERT_EQ(q.count("error"), 1u) << location;
            EXPECT_EQ(q.find("error")->second, row.error);
            EXPECT_EQ(q.count("code"), 0u) << location;
        } else {
            EXPECT_EQ(q.count("error"), 0u) << location;
            EXPECT_EQ(q.count("code"), 1u) << location;
        }
    }
}

struct TokenCase {
    const char* name;
    Fields changes;  // std::nullopt-like: a value of "\x01" removes the field
    // Redeems the code correctly first, which makes the row's own request the second use.
    bool redeem_first;
    int status;
    const char* error;
    bool spends_code;  // whether a right redemption afterwards is refused
};

// A refused request from a known client that names a real code still spends it, so a wrong
// verifier cannot be followed by another try. Requests refused for an unknown client, a missing
// code or another grant type leave the code usable.
TEST_F(IdpProgramTest, TokenRefusesWhatDoesNotMatchTheCodeAndSpendsTheCode) {
    const std::string drop = "\x01";
    // challenge_as_verifier shows that the value sent openly in the first request does not serve
    // as its own proof: under S256 the verifier is hashed before it is compared.
    const std::vector<TokenCase> rows = {
        {"wrong_verifier",
         {{"code_verifier", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
         false,
         400,
         "invalid_grant",
         true},
        {"challenge_as_verifier",
         {{"code_verifier", std::string(kChallenge)}},
         false,
         400,
         "invalid_grant",
         true},
        {"missing_verifier", {{"code_verifier", drop}}, false, 400, "invalid_grant", true},
        {"short_verifier", {{"code_verifier", "abc"}}, false, 400, "invalid_grant", true},
        {"other_redirect_uri",
         {{"redirect_uri", "http://127.0.0.1:8124/callback"}},
         false,
         400,
         "invalid_grant",
         true},
        {"other_client", {{"client_id", "pig-other"}}, false, 400, "invalid_grant", true},
        {"reused_code", {}, true, 400, "invalid_grant", true},
        {"unknown_client", {{"client_id", "intruder"}}, false, 400, "invalid_client", false},
        {"unknown_code", {{"code", "not-a-code"}}, false, 400, "invalid_grant", false},
        {"missing_code", {{"code", drop}}, false, 400, "invalid_request", false},
        {"other_grant_type",
         {{"grant_type", "password"}},
         false,
         400,
         "unsupported_grant_type",
         false},
        {"right_request", {}, false, 200, nullptr, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows may spend their code, so each one gets a new code.
        const std::string code = code_for();
        ASSERT_FALSE(code.empty());
        if (row.redeem_first) {
            ASSERT_EQ(token(token_fields(code)).status, 200);
        }
        Fields f = token_fields(code);
        for (const auto& [name, value] : row.changes)
            set_field(f, name, value == drop ? std::nullopt : std::optional(value));

        const HttpResult r = token(f);
        EXPECT_EQ(r.status, row.status) << r.body;
        EXPECT_EQ(r.header("cache-control"), "no-store");
        if (row.error) {
            EXPECT_EQ(r.header("content-type"), "application/json");
            EXPECT_EQ(r.json().value("error", ""), row.error) << r.body;
            EXPECT_FALSE(r.json().contains("id_token"));
        }
        // A correct request afterwards shows what became of the code: 400 if it was spent, 200 if
        // it still held. For right_request this is the second use, which is refused too.
        const HttpResult again = token(token_fields(code));
        EXPECT_EQ(again.status, row.spends_code ? 400 : 200) << again.body;
    }
}

TEST_F(IdpProgramTest, OversizedRequestsAreAnsweredWithTheirStatus) {
    const std::pair<std::string, const char*> rows[] = {
        {"GET /jwks HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n", "431"},
        {"POST /token HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'b'), "413"},
        {"BROKEN\r\n\r\n", "400"},
    };
    for (const auto& [bytes, status] : rows) {
        SCOPED_TRACE(status);
        RawClient c(idp_->port());
        c.send_all(bytes);
        const auto answer = c.read_to_end();
        ASSERT_TRUE(answer);
        // HTTP/1.1 and the blank are 9 characters and the status 3, so the first 12 are compared.
        EXPECT_EQ(answer->substr(0, 12), std::string("HTTP/1.1 ") + status) << *answer;
    }
}

TEST_F(IdpProgramTest, ASlowClientNeitherHoldsOthersUpNorStaysForever) {
    RawClient slow(idp_->port());
    // The blank line is missing, so the program keeps waiting for the rest of the head.
    slow.send_all("GET /jwks HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Asked while the first connection is still open, so a program serving one client at a time
    // would answer late.
    EXPECT_EQ(http(origin_ + "/jwks").status, 200);
    // The program was started with a one-second time-out.
    const auto rest = slow.read_to_end();
    ASSERT_TRUE(rest) << "the connection was not closed";
    // The unfinished request is closed without a single byte of answer.
    EXPECT_EQ(*rest, "");
}

TEST(IdpProgram, ManyConnectionsInSequenceLeakNothing) {
    // Declared before the program, so that it is removed after the program has stopped.
    pig::test::TempDir dir("pig-idp-test");
    // With few descriptors, a leak per connection would stop it accepting well before the end.
    IdpProcess idp({"--port", "0", "--quiet"}, dir.path() / "idp.err", "ulimit -n 48");
    const int port = idp.port();
    // Each round opens three connections: one without a byte, one with half a head and one whole
    // request. That makes 450 against 48 descriptors.
    for (int i = 0; i < 150; ++i) {
        { RawClient gone(port); }
        {
            RawClient half(port);
            half.send_all("GET /jwks HTTP/1.1\r\n");
        }
        ASSERT_EQ(http(idp.origin() + "/jwks").status, 200) << "round " << i;
    }
}

TEST(IdpProgram, UsesTheGivenKeyIssuerClientsAndLifetimeAndWritesTheKeySet) {
    pig::test::TempDir dir("pig-idp-test");
    Pkey key(EVP_RSA_gen(2048));
    ASSERT_TRUE(key);
    {
        // Freeing the BIO closes the file, so the key is completely written before the program
        // reads it. Without a cipher it is stored unencrypted and needs no passphrase.
        BIO* bio = BIO_new_file((dir.path() / "key.pem").c_str(), "w");
        ASSERT_TRUE(bio);
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(bio);
    }
    const fs::path jwks_file = dir.path() / "jwks.json";
    IdpProcess idp({"--port", "0", "--key", (dir.path() / "key.pem").string(), "--issuer",
                    "http://idp.test/", "--client-id", "game-a", "--client-id", "game-b",
                    "--lifetime", "120", "--jwks-out", jwks_file.string()},
                   dir.path() / "idp.err");
    const std::string origin = idp.origin();

    const auto published = http(origin + "/jwks").json();
    // The file and the served key set are compared as parsed JSON, so spacing does not matter.
    EXPECT_EQ(nlohmann::json::parse(read_file(jwks_file), nullptr, false), published);
    const auto pub = rsa_public_key(published.at("keys").at(0));
    ASSERT_TRUE(pub);
    // EVP_PKEY_eq has negative results as well as 0, so only 1 means that the keys are equal.
    EXPECT_EQ(EVP_PKEY_eq(pub.get(), key.get()), 1);

    const auto doc = http(origin + "/.well-known/openid-configuration").json();
    EXPECT_EQ(doc.at("issuer"), "http://idp.test/");
    // The issuer ends in a slash, and the address must still have just one before token.
    EXPECT_EQ(doc.at("token_endpoint"), "http://idp.test/token");

    Fields f = authorize_fields();
    // The client of the other tests is not among the two given here and must be refused.
    set_field(f, "client_id", "pig-desktop");
    EXPECT_EQ(http(origin + "/authorize?" + form_of(f)).status, 400);
    for (const char* client : {"game-a", "game-b"}) {
        SCOPED_TRACE(client);
        set_field(f, "client_id", client);
        const auto a = http(origin + "/authorize?" + form_of(f));
        const auto q = query_of(a.header("location"));
        ASSERT_EQ(q.count("code"), 1u) << a.header("location");
        Fields t = token_fields(q.find("code")->second);
        // The code was issued to this client, and another one could not redeem it.
        set_field(t, "client_id", client);
        const auto answer = http(origin + "/token", form_of(t)).json();
        EXPECT_EQ(answer.value("expires_in", 0), 120);
        const auto jwt = split_jwt(answer.value("id_token", ""));
        ASSERT_TRUE(jwt);
        // Checked with the key made here, not with the published one, so the program must really
        // sign with the given file.
        EXPECT_TRUE(rs256_valid(*jwt, key.get()));
        EXPECT_EQ(jwt->claims.at("iss"), "http://idp.test/");
        EXPECT_EQ(jwt->claims.at("aud"), client);
        EXPECT_EQ(
            jwt->claims.at("exp").get<std::int64_t>() - jwt->claims.at("iat").get<std::int64_t>(),
            120);
    }
    idp.terminate();
    // wait_exit() gives -1 for a process ended by a signal, so 0 means that the program handles
    // SIGTERM and leaves in order.
    EXPECT_EQ(idp.wait_exit(), 0);
}

TEST(IdpProgram, FailsWithoutListeningWhenItCannotServe) {
    pig::test::TempDir dir("pig-idp-test");
    std::ofstream(dir.path() / "not-a-key.pem") << "hello\n";
    // Keeps its port occupied until the test ends, which the port_taken row depends on.
    IdpProcess holder({"--port", "0", "--quiet"}, dir.path() / "holder.err");
    const std::string taken = std::to_string(holder.port());
    // The last row names a file in folders that do not exist, so it cannot be created.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"key_not_pem", {"--port", "0", "--key", (dir.path() / "not-a-key.pem").string()}},
        {"port_taken", {"--port", taken}},
        {"jwks_out_unwritable",
         {"--port", "0", "--jwks-out", (dir.path() / "no" / "such" / "jwks.json").string()}},
    };
    for (const auto& [name, args] : rows) {
        SCOPED_TRACE(name);
        IdpProcess idp(args, dir.path() / "idp.err");
        // An empty line means that no address was announced. It comes back as soon as the program
        // closes its output, without waiting for the deadline.
        EXPECT_EQ(idp.first_line(), "");
        EXPECT_EQ(idp.wait_exit(), 1);
        EXPECT_EQ(idp.stderr_text().rfind("pig-idp: ", 0), 0u) << idp.stderr_text();
    }
}

// A program run with extra environment, ended by its process id if it is still running.
class Child {
  public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& env) {
        std::vector<std::string> envs = env;
        for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
        // Built after envs is complete, because a growing vector moves its strings and would leave
        // the pointers behind.
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : envs) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        if (::posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    // As in IdpProcess, an id of -1 means the process has already been collected.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int wait_exit() {
        int status = 0;
        if (!pig::test::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }))
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

// A client's loopback listener: takes one connection and answers its request with 200.
class CallbackListener {
  public:
    // The port is left at 0 for the system to choose, and getsockname reads back which one it was.
    // Since it already listens, a browser may connect before serve_one() is called.
    CallbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
    }
    ~CallbackListener() { ::close(fd_); }
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    int port() const { return port_; }

    // The request line of the first request; empty when none came by the deadline.
    std::string serve_one() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1,
                   static_cast<int>(
                       std::chrono::milliseconds(pig::test::kEventDeadline).count())) <= 0)
            return {};
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return {};
        std::string head;
        char buf[1024];
        // Reads up to the blank line, as the request may arrive in pieces. If the client closes or
        // stays silent for 30 seconds, whatever has come is answered and used.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 30000) <= 0) break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        // An empty body and an announced close let the client finish at once.
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
        ::close(c);
        // If no line end was received, the whole text is returned.
        return head.substr(0, head.find("\r\n"));
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(IdpProgramTest, TheStandInBrowserSignsTheNamedUserInAtTheClientsListener) {
    struct Row {
        const char* user;   // PIG_IDP_USER
        const char* error;  // in the redirect, or "" for a code
    };
    const Row rows[] = {{"carol", ""}, {"deny", "access_denied"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        // A new listener for each row has its own port, so the redirect address is built from it.
        CallbackListener listener;
        const std::string redirect =
            "http://127.0.0.1:" + std::to_string(listener.port()) + "/callback";
        Fields f = authorize_fields();
        // Without the hint in the address, the user can come only from the environment variable
        // given to the script.
        set_field(f, "login_hint", std::nullopt);
        set_field(f, "redirect_uri", redirect);
        Child browser({"/bin/bash", PIG_IDP_BROWSER, origin_ + "/authorize?" + form_of(f)},
                      {std::string("PIG_IDP_USER=") + row.user});
        // The request has to be answered before the exit is awaited, since the script may wait for
        // this response.
        const std::string line = listener.serve_one();
        EXPECT_EQ(browser.wait_exit(), 0);
        ASSERT_EQ(line.rfind("GET /callback?", 0), 0u) << line;
        // Takes what lies between the method and the version: from GET /callback?code=x HTTP/1.1
        // it keeps /callback?code=x.
        const auto q = query_of(line.substr(4, line.rfind(' ') - 4));
        ASSERT_EQ(q.count("state"), 1u) << line;
        EXPECT_EQ(q.find("state")->second, kState);
        if (*row.error) {
            ASSERT_EQ(q.count("error"), 1u) << line;
            EXPECT_EQ(q.find("error")->second, row.error);
            continue;
        }
        ASSERT_EQ(q.count("code"), 1u) << line;
        Fields t = token_fields(q.find("code")->second);
        // The code is bound to this listener's address, so the standard one from token_fields()
        // would be refused.
        set_field(t, "redirect_uri", redirect);
        const auto answer = token(t).json();
        const auto jwt = split_jwt(answer.value("id_token", ""));
        ASSERT_TRUE(jwt) << answer.dump();
        EXPECT_EQ(jwt->claims.at("sub"), std::string("test|") + row.user);
    }
}

}  // namespace
}  // namespace pig::idp::test
