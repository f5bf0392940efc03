// Small HTTP and FTP servers for the tests of the internet library and of
// the format libraries' URL path. Each listens on 127.0.0.1 at a port the
// system chooses, serves the files the test gives it from memory, answers
// one connection at a time on a thread of its own and stops when destroyed.
// Every wait on a peer is bounded, so a test never hangs on them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace inettest {

// Keeps the internet library of this process off any proxy named in the
// environment, so that every request goes straight to the loopback address.
void UseNoProxy();

// A port of 127.0.0.1 that refuses every connection: bound for as long as
// the object lives, so no other server takes it meanwhile, and not listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LoopbackServer {
 public:
  virtual ~LoopbackServer();
  int port() const { return port_; }
  // Serves `body` at `path` ("/name").
  void put(const std::string& path, const std::string& body);
  // Announces `body` whole at `path` but sends only its first `sent` bytes
  // and closes the connection.
  void putCut(const std::string& path, const std::string& body, size_t sent);
  // How many times `path` was asked for (GET or RETR).
  int requests(const std::string& path) const;

 protected:
  void start();
  void stop();
  struct File {
    std::string body;
    size_t sent;
  };
  // The file at `path`, counted as a request; peek does not count.
  bool find(const std::string& path, File* out);
  bool peek(const std::string& path, File* out);
  virtual void serve(int connection) = 0;

  int listener_ = -1;
  int port_ = 0;

 private:
  void run();
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::map<std::string, File> files_;
  std::map<std::string, int> requests_;
};

class HttpServer : public LoopbackServer {
 public:
  HttpServer() { start(); }
  ~HttpServer() override { stop(); }
  std::string url(const std::string& path) const;

 private:
  void serve(int connection) override;
};

// A minimal FTP responder: login, PWD, CWD, TYPE, EPSV/PASV, SIZE, RETR and
// QUIT, passive data connections on 127.0.0.1.
class FtpServer : public LoopbackServer {
 public:
  FtpServer() { start(); }
  ~FtpServer() override { stop(); }
  std::string url(const std::string& path) const;

 private:
  void serve(int connection) override;
};

}  // namespace inettest
