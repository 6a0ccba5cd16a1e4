#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS (OpenSSL),
// one request per connection. It records every request byte for byte.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ltn::test {

class LoopbackServer {
public:
    struct Request {
        std::string method, target;
        std::string head;  // request line and header lines, as received
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool clientCertificate = false;  // the client presented one
        std::string clientSubject;
        const std::string* header(std::string_view name) const;
    };
    struct Response {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        double delaySeconds = 0;         // before anything is sent
        double stallAfterHeaders = 0;    // between the header block and the body
        bool closeDelimited = false;     // no Content-Length: the body ends when the connection closes
    };
    using Handler = std::function<Response(const Request&)>;
    struct Tls {
        std::filesystem::path certificate, key;
        std::optional<std::filesystem::path> clientCa;  // set: a client certificate is required
    };

    explicit LoopbackServer(Handler handler, std::optional<Tls> tls = std::nullopt);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;
    std::vector<Request> requests() const;
    int connectionCount() const { return connections_.load(); }
    // Waits (without the main loop) until `count` requests were received.
    bool waitForRequests(std::size_t count, double seconds) const;

private:
    void acceptLoop();
    void serve(int fd);
    bool sleepUnlessStopped(double seconds) const;

    Handler handler_;
    bool tls_ = false;
    void* sslContext_ = nullptr;  // SSL_CTX*
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
};

// Certificates made once per test process with the openssl tool.
struct TestCertificates {
    static const TestCertificates& shared();
    static constexpr const char* kPassphrase = "correct horse battery staple";

    std::filesystem::path dir;
    std::filesystem::path caPem, caDer;                    // the test CA
    std::filesystem::path serverCert, serverKey, serverDer;  // 127.0.0.1 + localhost, from the test CA
    std::filesystem::path wrongHostCert, wrongHostKey;       // other.example, from the test CA
    std::filesystem::path localhostOnlyCert, localhostOnlyKey;  // localhost alone, from the test CA
    std::filesystem::path selfSignedCert, selfSignedKey;     // 127.0.0.1, self-signed
    std::filesystem::path otherCaPem;
    std::filesystem::path otherServerCert, otherServerKey;   // 127.0.0.1 + localhost, from the other CA
    std::filesystem::path bothCasPem;                        // test CA and other CA
    std::filesystem::path clientCaPem;
    std::filesystem::path clientP12;        // AES, with kPassphrase
    std::filesystem::path clientLegacyP12;  // RC2-40 / 3DES, with kPassphrase

    static std::string readFile(const std::filesystem::path& file);
};

}  // namespace ltn::test
