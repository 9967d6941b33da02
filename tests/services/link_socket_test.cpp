// Handing a link from a second `pig` to the one already running, through the user's own socket.
#include "services/link_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "services/deep_link.hpp"
#include "temp_dir.hpp"
#include "test_wait.hpp"

namespace {

using pig::services::invia_link_al_gioco;
using pig::services::LinkSocketServer;
using pig::test::eventually;

class LinkSocketTest : public ::testing::Test {
  protected:
    // Sets the folder's mode explicitly, so the tests do not depend on the umask.
    LinkSocketTest() { ::chmod(dir.path().c_str(), 0700); }
    std::vector<std::string> got() {
        std::lock_guard lock(m);
        return links;
    }
    // The callback locks the same mutex as got(), so links may arrive from another thread. It
    // captures the fixture, so a server using it must be gone before the fixture is; the tests
    // keep theirs local.
    LinkSocketServer::Consegna collect() {
        return [this](std::string s) {
            std::lock_guard lock(m);
            links.push_back(std::move(s));
        };
    }
    pig::test::TempDir dir{"pig-link"};
    std::filesystem::path sock = dir.path() / "pig-link.sock";
    std::mutex m;
    std::vector<std::string> links;
};

TEST_F(LinkSocketTest, ASecondInvocationDeliversItsLinkToTheFirst) {
    LinkSocketServer server(sock, collect());
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=3&link_Auth=4"));
    // Read without waiting: a true result from invia_link_al_gioco has to mean that the link was
    // already delivered.
    EXPECT_EQ(got(), (std::vector<std::string>{"pig://friend?id_friend=1&link_Auth=2",
                                               "pig://friend?id_friend=3&link_Auth=4"}));
    struct stat st {};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LinkSocketTest, WithNoGameRunningTheLinkIsNotTaken) {
    EXPECT_FALSE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
}

TEST_F(LinkSocketTest, AStaleSocketFileIsReplaced) {
    {
        // A socket left behind by a game that ended without removing it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // sun_path is a small fixed array, so the temporary folder's path has to be short.
        std::strcpy(a.sun_path, sock.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    // Closing a bound Unix socket does not remove its file, which is the state the server has to
    // cope with.
    ASSERT_TRUE(std::filesystem::exists(sock));
    LinkSocketServer server(sock, collect());
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
    EXPECT_EQ(got().size(), 1u);
}

TEST_F(LinkSocketTest, ASecondListenerIsRefusedWhileTheFirstRuns) {
    LinkSocketServer server(sock, collect());
    EXPECT_THROW(LinkSocketServer(sock, collect()), std::runtime_error);
    // The refused second listener must not have removed or replaced the first one's socket file.
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
}

TEST_F(LinkSocketTest, APathThatIsNotASocketIsLeftAlone) {
    std::ofstream(sock) << "data";
    EXPECT_THROW(LinkSocketServer(sock, collect()), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(sock));
}

TEST_F(LinkSocketTest, OversizedAndMultiLineMessagesAreNotDelivered) {
    LinkSocketServer server(sock, collect());
    // One character over the limit, the smallest length that must be refused.
    const std::string big(pig::services::kMassimaLunghezzaLink + 1, 'a');
    EXPECT_FALSE(invia_link_al_gioco(sock, big));
    EXPECT_FALSE(invia_link_al_gioco(sock, "pig://a\npig://b"));
    // A raw peer that sends more than the limit gets no answer and nothing is delivered.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, sock.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Sent directly, because the client function refuses long links by itself and would not
    // exercise the server's own limit.
    const std::string flood(3 * pig::services::kMassimaLunghezzaLink, 'x');
    ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char c = 0;
    // 0 is an orderly close and a negative value an error such as a reset; either way no answer
    // byte came.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
    // The server must go on serving after the flood, and the exact list shows that none of the
    // three bad messages got through.
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
    EXPECT_EQ(got(), std::vector<std::string>{"pig://friend?id_friend=1&link_Auth=2"});
}

TEST_F(LinkSocketTest, APeerOfAnotherUserIsRefused) {
    // Only a privileged process can switch to another user, so the test is skipped otherwise.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    LinkSocketServer server(sock, collect());
    // Let the other user reach the socket at all, so that the peer check is what refuses it.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(sock.c_str(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. The child
        // leaves with _exit in every case, so it never runs the parent's test teardown. Exit code
        // 3 means the switch failed, 1 that the link was taken and 0 that it was refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(invia_link_al_gioco(sock, "pig://friend?id_friend=9&link_Auth=9") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this comes before reading it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's link was taken";
    EXPECT_TRUE(invia_link_al_gioco(sock, "pig://friend?id_friend=1&link_Auth=2"));
    EXPECT_EQ(got(), std::vector<std::string>{"pig://friend?id_friend=1&link_Auth=2"});
}

TEST(LinkSocketPath, IsInTheRuntimeFolderWhenItIsPrivate) {
    pig::test::TempDir run("pig-run");
    ::chmod(run.path().c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because setenv may invalidate the pointer from getenv. Afterwards `old` only tells
    // whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
    EXPECT_EQ(pig::services::link_socket_path(), run.path() / "pig-link.sock");
    // One others may read is not taken: the /tmp folder of the user's own is used instead.
    ::chmod(run.path().c_str(), 0755);
    const auto fallback = pig::services::link_socket_path();
    // For user id 1000 this is /tmp/pig-1000.
    EXPECT_EQ(fallback.parent_path(),
              std::filesystem::path("/tmp") / ("pig-" + std::to_string(::getuid())));
    struct stat st {};
    // The folder must already exist, with private permissions, when the path is returned.
    ASSERT_EQ(::stat(fallback.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Puts the environment back for the tests that follow in this process, unsetting the variable
    // if it was not there.
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
