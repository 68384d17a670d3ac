#include "silent_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace apptest {
namespace {

int listen_on(const sockaddr* address, socklen_t size) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (fd < 0 || ::bind(fd, address, size) != 0 || ::listen(fd, 16) != 0) {
        // Copied before close, which may change errno.
        const std::string cause = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot hold the web app's port: " + cause);
    }
    return fd;
}

}  // namespace

SilentPort::SilentPort() {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8443);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(8443);
    v6.sin6_addr = in6addr_loopback;
    sockets_.push_back(listen_on(reinterpret_cast<const sockaddr*>(&v4), sizeof v4));
    // A constructor that throws gets no destructor call, so the IPv4 socket is closed by hand when
    // IPv6 fails.
    try {
        sockets_.push_back(listen_on(reinterpret_cast<const sockaddr*>(&v6), sizeof v6));
    } catch (...) {
        ::close(sockets_.front());
        throw;
    }
}

SilentPort::~SilentPort() {
    for (int fd : sockets_) {
        ::shutdown(fd, SHUT_RDWR);  // the connections waiting in the queue are refused with it
        ::close(fd);
    }
}

}  // namespace apptest
