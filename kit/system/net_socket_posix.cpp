// The host's UDP sockets on POSIX systems.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <map>

#include "kit/system/net_socket.h"

namespace tol::kernel {

namespace {

// Call it before anything else can change errno. Codes without a case of their own are reported as
// network down.
s32 ErrorOf(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, a second label would be a duplicate case and fail to
    // compile.
    case EWOULDBLOCK:
#endif
      return kNetErrorWouldBlock;
    case EADDRINUSE:
      return kNetErrorAddressInUse;
    case EADDRNOTAVAIL:
      return kNetErrorAddressUnavailable;
    case EACCES:
    case EPERM:
      return kNetErrorAccess;
    case ENOBUFS:
    case ENOMEM:
      return kNetErrorNoBuffers;
    case EMSGSIZE:
      return kNetErrorMessageSize;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return kNetErrorUnreachable;
    default:
      return kNetErrorNetworkDown;
  }
}

sockaddr_in SocketAddressOf(const NetEndpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = htonl(e.ipv4);
  return a;
}

// Owns the descriptors. Callers get a separate running identifier, because the system reuses
// descriptor numbers after a close and a stale one could then name another socket.
class HostNetwork : public NetBackend {
 public:
  ~HostNetwork() override {
    for (auto& [id, fd] : sockets_) ::close(fd);
  }

  s32 Bind(const NetEndpoint& local, u32& id) override {
    // Non-blocking matters beyond the title's view: NetDll_recvfrom calls Receive while holding
    // the Layer's lock, so a wait here would stall the other socket calls too.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ErrorOf(errno);
    const sockaddr_in a = SocketAddressOf(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
      // Saved before the close, which may overwrite errno.
      const s32 error = ErrorOf(errno);
      ::close(fd);
      return error;
    }
    id = next_id_++;
    sockets_[id] = fd;
    return 0;
  }

  void Close(u32 id) override {
    if (const auto it = sockets_.find(id); it != sockets_.end()) {
      ::close(it->second);
      sockets_.erase(it);
    }
  }

  s32 Send(u32 id, const NetEndpoint& to, std::span<const u8> bytes) override {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return kNetErrorInvalid;
    const sockaddr_in a = SocketAddressOf(to);
    const ssize_t n = ::sendto(it->second, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    // A UDP datagram is sent whole or not at all, so there is no partial count to handle.
    return n < 0 ? ErrorOf(errno) : 0;
  }

  s64 Receive(u32 id, NetEndpoint& from, std::span<u8> buffer, s32& error) override {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) {
      error = kNetErrorInvalid;
      return -1;
    }
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    // With MSG_TRUNC the answer is the datagram's real length, so one the
    // buffer cut short is known as such.
    const ssize_t n =
        ::recvfrom(it->second, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &length);
    // Only a negative result is a failure; 0 is an empty datagram that was received. With nothing
    // waiting, EAGAIN becomes the would-block error.
    if (n < 0) {
      error = ErrorOf(errno);
      return -1;
    }
    // The system fills the address in network order, while NetEndpoint holds host order, which the
    // comparison in Associate and the title address encoding rely on.
    from = NetEndpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    return n;
  }

 private:
  std::map<u32, int> sockets_;
  u32 next_id_ = 1;
};

}  // namespace

std::unique_ptr<NetBackend> CreateHostNetwork() { return std::make_unique<HostNetwork>(); }

}  // namespace tol::kernel
