/*
 * Accepts loopback connections on one thread and serves each on a worker thread of its own:
 * optional TLS handshake, read one request, record it, ask the handler, write the answer, close.
 * Tests look at the recorded requests from their own thread, so that list and the worker list
 * share a mutex, while the stop flag and connection counter are atomic. Waits are cut into short
 * steps so that destruction does not sit through a long delay. The second half runs a shell script
 * that makes the certificates for the TLS tests.
 */
#include "LoopbackServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/TestSupport.hpp"

namespace ltn::test {

namespace {

// ASCII header names compare equal in any case. The cast matters because tolower is undefined for
// negative char values.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

struct Connection {
    int fd;
    SSL* ssl;
    // Both branches return zero or less at the end of the stream and on errors or timeouts, so
    // callers need one test for all of them.
    long read(char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, size, 0); }
    bool write(const std::string& data) {
        std::size_t done = 0;
        // A single call may take just part of the data, so the loop continues from done until all
        // of it is written or a call fails.
        while (done < data.size()) {
            // MSG_NOSIGNAL covers plain sockets; SSL_write has no such flag, which is why the
            // constructor also ignores SIGPIPE for the process.
            const long n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                               : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

}  // namespace

const std::string* LoopbackServer::Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (sameNoCase(n, name)) return &v;
    return nullptr;
}

LoopbackServer::LoopbackServer(Handler handler, std::optional<Tls> tls) : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test process
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(ctx, tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test server: cannot load " + tls->certificate.string());
        // With both verify flags set, the handshake fails for a client that shows no certificate
        // or one this CA did not issue. The CA list is the hint sent to the client about
        // acceptable issuers, and the context takes ownership of it.
        if (tls->clientCa) {
            SSL_CTX_load_verify_locations(ctx, tls->clientCa->c_str(), nullptr);
            SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(tls->clientCa->c_str()));
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        sslContext_ = ctx;
        tls_ = true;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in parallel tests do not collide;
    // getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 128) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads the listening socket and its workers read the TLS
    // settings. Clients can connect even before it runs, since the kernel queues them from
    // listen() on.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. Once the accept thread is joined no worker can be added, so the list taken
// next is complete. The socket and TLS context go last because the threads use them until they
// end.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out so they can be joined without the lock; a worker still has to
        // take it to record its request, and joining under it would deadlock.
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    ::close(listenFd_);
    // Null for a plain server, which SSL_CTX_free accepts.
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string LoopbackServer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
           std::string(path);
}

// Returns a copy, so the caller's list stays as it is while workers add more requests.
std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests that were read, whether or not they have been answered, so it can return true
// while the handler or a delay is still running. It blocks the calling thread, and main-loop work
// queued there waits meanwhile.
bool LoopbackServer::waitForRequests(std::size_t count, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (requests_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// True when the full time has passed, false when the server is stopping. With 0 seconds the loop
// is not entered and the result is true, so a response without delays goes straight out.
bool LoopbackServer::sleepUnlessStopped(double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 20 ms limit brings the loop back to check stopping_ when no client connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before any handshake, so connectionCount() can exceed the number of recorded
        // requests.
        ++connections_;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    // Bounds each socket read at 5 seconds, handshake included. Without it a client that connects
    // and stays silent would hold up the destructor's join.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Connection connection{fd, nullptr};
    Request request;
    if (tls_) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(connection.ssl, fd);
        // A client that rejects the certificate ends here: nothing is recorded and the handler is
        // not called.
        if (SSL_accept(connection.ssl) != 1) {
            ERR_clear_error();
            SSL_free(connection.ssl);
            ::close(fd);
            return;
        }
        // The get1 call hands over a reference of its own, which X509_free returns. The pointer is
        // null when the client sent no certificate.
        if (X509* peer = SSL_get1_peer_certificate(connection.ssl)) {
            char subject[256];
            X509_NAME_oneline(X509_get_subject_name(peer), subject, sizeof subject);
            request.clientCertificate = true;
            request.clientSubject = subject;
            X509_free(peer);
        }
    }

    std::string received;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    // Searches the whole buffer each time, because the blank line may be split between two reads.
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        const long n = connection.read(buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    if (headEnd != std::string::npos) {
        request.head = received.substr(0, headEnd + 4);
        // The read that completed the head may already hold the start of the body.
        request.body = received.substr(headEnd + 4);
        std::size_t lineEnd = request.head.find("\r\n");
        const std::string requestLine = request.head.substr(0, lineEnd);
        const std::size_t sp1 = requestLine.find(' ');
        const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
        request.method = requestLine.substr(0, sp1);
        // For "POST /up HTTP/1.1" the spaces are at 4 and 8, so the target is the 3 characters
        // from index 5: "/up".
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        // headEnd is where the last header line's own CRLF begins, so the search for a line end
        // succeeds for each header. After the last one, at is headEnd + 2 and the loop ends; with
        // no headers it does not start.
        for (std::size_t at = lineEnd + 2; at < headEnd;) {
            const std::size_t end = request.head.find("\r\n", at);
            const std::string line = request.head.substr(at, end - at);
            const std::size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers.emplace_back(line.substr(0, colon), value);
            at = end + 2;
        }
        std::size_t contentLength = 0;
        if (const std::string* length = request.header("Content-Length")) contentLength = std::stoul(*length);
        // Reads on until the announced length is there. If the client stops early, the shorter
        // body is recorded as it is.
        while (request.body.size() < contentLength) {
            const long n = connection.read(buffer, sizeof buffer);
            if (n <= 0) break;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler and the delays, so a test can act on a request while its
            // answer is held back.
            requests_.push_back(request);
        }
        // Runs on the worker thread without the lock, so handlers for different connections may
        // overlap and may themselves call requests().
        const Response response = handler_(request);
        if (sleepUnlessStopped(response.delaySeconds)) {
            std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : response.headers) {
                head += name + ": " + value + "\r\n";
                // A Content-Length from the handler wins over the computed one, so a test can
                // announce 100 bytes and send 4.
                hasLength = hasLength || sameNoCase(name, "Content-Length");
            }
            if (!hasLength && !response.closeDelimited) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            // The header block goes out on its own, so the client can see status and length while
            // the body is stalled.
            if (connection.write(head) && sleepUnlessStopped(response.stallAfterHeaders))
                connection.write(response.body);
        }
    }
    if (connection.ssl) {
        // Sends the TLS closing alert, which lets a client tell the end of a close-delimited body
        // from a cut connection.
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
    }
    ERR_clear_error();
    ::close(fd);
}

std::string TestCertificates::readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The static local is built on the first call, and concurrent first calls wait for it. If the
// script fails the exception leaves it unset, and the next call tries again.
const TestCertificates& TestCertificates::shared() {
    static const TestCertificates certificates = [] {
        namespace fs = std::filesystem;
        static const TempDir folder;  // removed when the process ends
        TestCertificates c;
        c.dir = folder.path();
        const fs::path script = c.dir / "make.sh";
        // The temporary stream closes at the end of this statement, so the script is on disk
        // before the shell starts. "set -e" turns a failure of any openssl step into a non-zero
        // exit. leaf takes the file name, the issuing CA, the alternative names and the key usage.
        std::ofstream(script) << R"SH(set -e
cd "$1"
EC="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
ca() {
  openssl req -x509 $EC -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
leaf() {
  openssl req $EC -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=%s\n' "$3" "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 3650 -out "$1.pem" -extfile "$1.ext"
}
ca ca "Lanthorn Test CA"
ca other-ca "Lanthorn Other CA"
ca client-ca "Lanthorn Client CA"
leaf server ca "IP:127.0.0.1,DNS:localhost" serverAuth
leaf wrong-host ca "DNS:other.example" serverAuth
leaf localhost-only ca "DNS:localhost" serverAuth
leaf other-server other-ca "IP:127.0.0.1,DNS:localhost" serverAuth
leaf client client-ca "DNS:client" clientAuth
openssl req -x509 $EC -keyout self-signed.key -out self-signed.pem -days 3650 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
openssl x509 -in ca.pem -outform DER -out ca.cer
openssl x509 -in server.pem -outform DER -out server.cer
cat ca.pem other-ca.pem > both-cas.pem
openssl pkcs12 -export -inkey client.key -in client.pem -certfile client-ca.pem -passout env:PW -out client.p12
openssl pkcs12 -export -legacy -inkey client.key -in client.pem -passout env:PW -out client-legacy.p12
)SH";
        // Quoted for the shell because the passphrase contains spaces. It reaches openssl through
        // the environment variable PW, which the script names as env:PW.
        const std::string command =
            "PW='" + std::string(kPassphrase) + "' sh '" + script.string() + "' '" + c.dir.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
        c.caPem = c.dir / "ca.pem";
        c.caDer = c.dir / "ca.cer";
        c.serverCert = c.dir / "server.pem";
        c.serverKey = c.dir / "server.key";
        c.serverDer = c.dir / "server.cer";
        c.wrongHostCert = c.dir / "wrong-host.pem";
        c.wrongHostKey = c.dir / "wrong-host.key";
        c.localhostOnlyCert = c.dir / "localhost-only.pem";
        c.localhostOnlyKey = c.dir / "localhost-only.key";
        c.selfSignedCert = c.dir / "self-signed.pem";
        c.selfSignedKey = c.dir / "self-signed.key";
        c.otherCaPem = c.dir / "other-ca.pem";
        c.otherServerCert = c.dir / "other-server.pem";
        c.otherServerKey = c.dir / "other-server.key";
        c.bothCasPem = c.dir / "both-cas.pem";
        c.clientCaPem = c.dir / "client-ca.pem";
        c.clientP12 = c.dir / "client.p12";
        c.clientLegacyP12 = c.dir / "client-legacy.p12";
        return c;
    }();
    return certificates;
}

}  // namespace ltn::test
