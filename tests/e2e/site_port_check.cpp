// Skips every test of the program where the stand-in site cannot listen: its
// port 443 is privileged, and a user other than root may bind it only inside
// a user and network namespace of its own (run-e2e.sh --own-network), which
// some kernels forbid. The program then says why and exits with 77, which
// CTest counts as skipped (SKIP_RETURN_CODE in desktop_app.cmake).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

constexpr int kSkipped = 77;

class SitePortCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << "no socket: errno " << errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(443);
    ASSERT_EQ(::inet_pton(AF_INET, VESSMARK_E2E_SITE_ADDRESS, &address.sin_addr), 1);
    int opened = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    ::close(fd);
    // Taken (another site, a moment ago) is fine: only a refusal skips.
    if (opened != 0 && (error == EACCES || error == EPERM)) {
      std::fputs("skipped: this user may not bind " VESSMARK_E2E_SITE_ADDRESS
                 ":443 for the stand-in site, and the tests have no namespace of their own where it could "
                 "(the kernel forbids unprivileged user namespaces, or configure found none: "
                 "VESSMARK_E2E_OWN_NETWORK)\n",
                 stderr);
      std::fflush(nullptr);
      std::_Exit(kSkipped);
    }
  }
};

[[maybe_unused]] const auto* const site_port_check = ::testing::AddGlobalTestEnvironment(new SitePortCheck);

}  // namespace
