#include "servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace inettest {
namespace {

// Every wait on a peer ends after this long.
constexpr int kPeerWaitMs = 10000;

// A socket bound to a port of 127.0.0.1 that the system chooses, listening
// or not.
int bindLoopback(int* port, bool listening) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The zeroed sin_port asks the system for a free port; getsockname below overwrites the address
  // with the one really bound, which is where the port number comes from.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || (listening && listen(fd, 4) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int listenOnLoopback(int* port) { return bindLoopback(port, true); }

// False on a timeout and on a poll error alike. A peer that hung up also counts as readable, so
// the recv or accept that follows must still check its own result.
bool waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

int acceptWithin(int listener, int ms) {
  if (!waitReadable(listener, ms)) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could
    // end the whole test process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sendText(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }

// Reads up to and with `end`; false when the peer closes or is silent.
bool readUntil(int fd, const std::string& end, std::string* out) {
  out->clear();
  char c;
  while (out->size() < 65536) {
    // Reading one byte at a time leaves whatever follows the terminator in the socket for the next
    // call, such as a second FTP command. The wait applies to each byte, not to the whole text.
    if (!waitReadable(fd, kPeerWaitMs) || recv(fd, &c, 1, 0) != 1) return false;
    *out += c;
    if (out->size() >= end.size() && out->compare(out->size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

// Documents are keyed by this, so "/a/b.bin" and "b.bin" name the same one. FTP needs that, since
// a client may change folder first and then ask for the bare name.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Changes the environment of the whole process, so call it while no other thread reads or writes
// the environment.
void UseNoProxy() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                           "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
}

// The port is bound but never listened on: connections to it are refused, and holding the socket
// keeps the system from giving the port to someone else.
RefusingPort::RefusingPort() { fd_ = bindLoopback(&port_, false); }

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::start() {
  UseNoProxy();
  listener_ = listenOnLoopback(&port_);
  if (listener_ >= 0) thread_ = std::thread([this] { run(); });
}

void LoopbackServer::stop() {
  stopping_ = true;
  // The listener is closed only after the join, as the thread still polls it until then. A second
  // call finds nothing to join or close.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void LoopbackServer::run() {
  while (!stopping_) {
    // The short wait bounds how long an idle server takes to notice stopping_; a connection being
    // served is finished first.
    if (!waitReadable(listener_, 100)) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection);
    close(connection);
  }
}

void LoopbackServer::put(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> g(lock_);
  files_[baseName(path)] = File{body, body.size()};
}

// Announces the whole body but sends only the first `sent` bytes, which must not exceed its size.
// With a body of 10 and `sent` 4, HTTP gives Content-Length 10, then closes after 4 bytes, so the
// client sees a partial transfer.
void LoopbackServer::putCut(const std::string& path, const std::string& body, size_t sent) {
  std::lock_guard<std::mutex> g(lock_);
  files_[baseName(path)] = File{body, sent};
}

int LoopbackServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = requests_.find(baseName(path));
  return it == requests_.end() ? 0 : it->second;
}

// Counts the request even when the document doesn't exist. The lock is released before peek takes
// it again, since std::mutex is not recursive.
bool LoopbackServer::find(const std::string& path, File* out) {
  {
    std::lock_guard<std::mutex> g(lock_);
    ++requests_[baseName(path)];
  }
  return peek(path, out);
}

bool LoopbackServer::peek(const std::string& path, File* out) {
  std::lock_guard<std::mutex> g(lock_);
  const std::string name = baseName(path);
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  *out = it->second;
  return true;
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::serve(int connection) {
  std::string request;
  if (!readUntil(connection, "\r\n\r\n", &request)) return;
  const size_t space = request.find(' ');
  const size_t end = request.find(' ', space + 1);
  // For "GET /a/b.bin HTTP/1.1" the spaces are at 3 and 12, which leaves the 8 characters
  // "/a/b.bin" as the path.
  if (space == std::string::npos || end == std::string::npos || request.compare(0, space, "GET") != 0) {
    sendText(connection, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  File file;
  if (!find(request.substr(space + 1, end - space - 1), &file)) {
    sendText(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  sendText(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(file.body.size()) + "\r\nConnection: close\r\n\r\n");
  sendAll(connection, file.body.data(), file.sent);
}

std::string FtpServer::url(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

void FtpServer::serve(int control) {
  if (!sendText(control, "220 test responder ready\r\n")) return;
  int data = -1;  // the passive listener
  std::string line;
  while (readUntil(control, "\r\n", &line)) {
    line.resize(line.size() - 2);
    const size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    for (char& c : verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    std::string reply;
    if (verb == "USER") {
      reply = "331 Password required\r\n";
    } else if (verb == "PASS") {
      reply = "230 Logged in\r\n";
    } else if (verb == "PWD") {
      reply = "257 \"/\" is the current directory\r\n";
    } else if (verb == "CWD" || verb == "TYPE") {
      reply = "200 OK\r\n";
    } else if (verb == "EPSV" || verb == "PASV") {
      // Each passive command replaces the listener left by an earlier one, and RETR uses it up, so
      // every transfer needs a new EPSV or PASV.
      if (data >= 0) close(data);
      int port = 0;
      data = listenOnLoopback(&port);
      if (data < 0) {
        reply = "425 Cannot open a data connection\r\n";
      } else if (verb == "EPSV") {
        reply = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n";
      } else {
        // The port travels as two decimal bytes, high one first: 50000 becomes 195,80, as 195 *
        // 256 + 80 = 50000.
        reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")\r\n";
      }
    } else if (verb == "SIZE") {
      File file;
      // Uses peek, so that a client asking for the size before RETR still counts as one request.
      reply = peek(argument, &file) ? "213 " + std::to_string(file.body.size()) + "\r\n" : "550 No such file\r\n";
    } else if (verb == "RETR") {
      File file;
      if (!find(argument, &file)) {
        reply = "550 No such file\r\n";
      } else if (data < 0) {
        reply = "425 Use PASV or EPSV first\r\n";
      } else {
        sendText(control, "150 Opening BINARY mode data connection for " + argument + " (" +
                              std::to_string(file.body.size()) + " bytes)\r\n");
        const int transfer = acceptWithin(data, kPeerWaitMs);
        close(data);
        data = -1;
        if (transfer >= 0) {
          sendAll(transfer, file.body.data(), file.sent);
          // Closing the data connection is what marks the end of the file for the client, so it
          // comes before the final reply.
          close(transfer);
        }
        reply = file.sent == file.body.size() && transfer >= 0 ? "226 Transfer complete\r\n"
                                                                : "426 Connection closed; transfer aborted\r\n";
      }
    } else if (verb == "QUIT") {
      sendText(control, "221 Bye\r\n");
      break;
    } else {
      reply = "502 Not implemented\r\n";
    }
    if (!sendText(control, reply)) break;
  }
  if (data >= 0) close(data);
}

}  // namespace inettest
