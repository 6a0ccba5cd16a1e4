/*
 * Runs the HTTP plugin against TLS servers on the loopback and checks which ones it agrees to talk
 * to. A test puts its trust bundle in an environment variable, builds an HttpTestApp, sets a trust
 * or client-certificate mode through plugin calls and reads the status of later requests. A mode
 * stays in force on its host until a call changes it, so the order of calls within a test matters.
 * In the answers -2 stands for a refused server and -1 for a refused client certificate.
 */
#include <gtest/gtest.h>

#include "HttpTestApp.hpp"
#include "LoopbackServer.hpp"
#include "bridge/LTNInvokedUrlCommand.hpp"
#include "platform/Base64.hpp"
#include "platform/Log.hpp"
#include "plugins/network/TrustAnchors.hpp"

namespace ltn {
namespace {
using namespace test;
using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;
constexpr int kNoResult = 0, kOk = 1, kError = 9;

const TestCertificates& certs() { return TestCertificates::shared(); }

LoopbackServer::Handler hello() {
    return [](const Request&) { return Response{200, "OK", {{"Content-Type", "text/plain"}}, "hello"}; };
}

LoopbackServer tlsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                         std::optional<std::filesystem::path> clientCa = std::nullopt) {
    return LoopbackServer(hello(), LoopbackServer::Tls{cert, key, std::move(clientCa)});
}

Value arrayBuffer(const std::string& bytes) { return Value{{"LTNType", "ArrayBuffer"}, {"data", base64Encode(bytes)}}; }

// A host whose trust store is `bundle` (nothing: the system store) and
// whose www/certificates holds `pinned`.
struct TrustSetup {
    // Members are built in declaration order, so the variable is set before the host exists and
    // outlasts it. Swapping the two fields would start the host under whatever value was there
    // before.
    TrustSetup(std::optional<std::filesystem::path> bundle, std::map<std::string, std::string> pinned)
        : environment(TrustAnchors::kBundleVariable,
                      bundle ? std::optional<std::string>(bundle->string()) : std::nullopt),
          host(std::move(pinned)) {}
    ScopedEnvironment environment;
    HttpTestApp host;

    // "ok" or the negative status.
    std::string fetch(const std::string& url) {
        // Both levels must agree: the plugin call succeeded and the HTTP status is 200. Anything
        // else comes back as the number in the answer, so a refused server reads "-2".
        auto answer = host.call("get", requestArgs(url));
        if (answer.status == kOk && answer.integer("status") == 200) return "ok";
        return std::to_string(answer.integer("status"));
    }
    void setMode(const std::string& mode) {
        auto answer = host.call("setServerTrustMode", Value::array({mode}));
        ASSERT_EQ(answer.status, kOk);
        ASSERT_TRUE(answer.message.is_null());
    }
};

// Four servers that differ only in the certificate and key they use, so a difference within a row
// comes from the trust decision.
class TlsTest : public ::testing::Test {
protected:
    LoopbackServer valid = tlsServer(certs().serverCert, certs().serverKey);
    LoopbackServer wrongHost = tlsServer(certs().wrongHostCert, certs().wrongHostKey);
    LoopbackServer selfSigned = tlsServer(certs().selfSignedCert, certs().selfSignedKey);
    LoopbackServer other = tlsServer(certs().otherServerCert, certs().otherServerKey);

    struct Row {
        const char* mode;
        const char *valid, *wrongHost, *selfSigned, *other;
    };
    // Rows run in order on one host, so a row with an unknown mode is judged under the mode of the
    // row before it. SCOPED_TRACE adds the mode to a failure message, since the EXPECT lines are
    // shared by the rows.
    void expectRows(TrustSetup& setup, std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            setup.setMode(row.mode);
            SCOPED_TRACE(row.mode);
            EXPECT_EQ(setup.fetch(valid.url()), row.valid);
            EXPECT_EQ(setup.fetch(wrongHost.url()), row.wrongHost);
            EXPECT_EQ(setup.fetch(selfSigned.url()), row.selfSigned);
            EXPECT_EQ(setup.fetch(other.url()), row.other);
        }
    }
};

// The CA in the bundle is also the pinned one, so "pinned" gives the same row as "default" here.
// The text in notes.cer must be skipped with a log line and must not spoil the pin beside it.
TEST_F(TlsTest, TestCaAsTrustStoreWithItsCaPinned) {
    LogCapture log;
    TrustSetup setup(certs().caPem, {{"www/certificates/test-ca.cer", TestCertificates::readFile(certs().caDer)},
                                     {"www/certificates/notes.cer", "not a certificate"}});
    expectRows(setup, {
                          {"default", "ok", "-2", "-2", "-2"},
                          {"legacy", "ok", "-2", "-2", "-2"},
                          {"nocheck", "ok", "ok", "ok", "ok"},
                          {"bogus", "ok", "ok", "ok", "ok"},  // unknown mode: "nocheck" stays
                          {"pinned", "ok", "-2", "-2", "-2"},
                      });
    EXPECT_TRUE(log.containsSubstring("notes.cer is not a DER certificate"));
    EXPECT_TRUE(log.contains("LanthornHttpPlugin: server trust checking is off (trust mode 'nocheck')"));
    setup.setMode("default");
    EXPECT_EQ(setup.fetch(valid.url("/", "localhost")), "ok");  // names are checked against DNS names
    auto refused = setup.host.call("get", requestArgs(other.url()));
    EXPECT_EQ(refused.field("error"), "An SSL error has occurred and a secure connection to the server cannot be made.");
}

// Both CAs are in the bundle, so other passes under "default" and turns to -2 only because its
// chain lacks the pinned leaf. This tells pinning apart from ordinary chain checking, which the
// test above cannot do.
TEST_F(TlsTest, PinnedLeafRefusesAValidCertificateFromAnotherCa) {
    TrustSetup setup(certs().bothCasPem, {{"www/certificates/server.cer", TestCertificates::readFile(certs().serverDer)}});
    expectRows(setup, {
                          {"default", "ok", "-2", "-2", "ok"},
                          {"pinned", "ok", "-2", "-2", "-2"},
                      });
    // Every kind of request of the plugin goes through the same policy.
    const Value multipart = {{"buffers", {"aGk="}}, {"names", {"f"}}, {"fileNames", {"f.txt"}}, {"types", {"text/plain"}}};
    EXPECT_EQ(setup.host.call("post", dataRequestArgs(other.url(), multipart, "multipart")).integer("status"), -2);
    EXPECT_EQ(setup.host.call("put", dataRequestArgs(other.url(), Value{{"a", 1}}, "json")).integer("status"), -2);
    EXPECT_EQ(setup.host.call("head", requestArgs(other.url())).integer("status"), -2);
    // The same body reaches the valid server, so the -2 above comes from trust and not from the
    // multipart data.
    EXPECT_EQ(setup.host.call("post", dataRequestArgs(valid.url(), multipart, "multipart")).status, kOk);
}

// Without a bundle even valid fails until checking is turned off. The "nocheck" row comes last and
// shows that the servers themselves do answer.
TEST_F(TlsTest, SystemStoreDoesNotKnowTheTestCa) {
    TrustSetup setup(std::nullopt, {{"www/certificates/test-ca.cer", TestCertificates::readFile(certs().caDer)}});
    // Pinned still needs a chain the system trusts first.
    expectRows(setup, {
                          {"default", "-2", "-2", "-2", "-2"},
                          {"pinned", "-2", "-2", "-2", "-2"},
                          {"nocheck", "ok", "ok", "ok", "ok"},
                      });
}

TEST(TlsRedirects, EachHopIsCheckedForItsOwnHost) {
    ScopedEnvironment trust(TrustAnchors::kBundleVariable, certs().caPem.string());
    LoopbackServer namedOnly = tlsServer(certs().localhostOnlyCert, certs().localhostOnlyKey);
    const std::string target = namedOnly.url("/", "localhost");
    LoopbackServer redirecting(
        [target](const Request&) { return Response{302, "Found", {{"Location", target}}, ""}; },
        LoopbackServer::Tls{certs().serverCert, certs().serverKey, std::nullopt});
    HttpTestApp host;
    EXPECT_EQ(host.call("get", requestArgs(namedOnly.url("/", "127.0.0.1"))).integer("status"), -2);
    auto followed = host.call("get", requestArgs(redirecting.url("/", "127.0.0.1")));
    EXPECT_EQ(followed.status, kOk);
    EXPECT_EQ(followed.field("url"), target);
}

// Both servers show the same certificate and differ only in asking for one back. The trust
// variable is declared before host so that it is set when the host starts.
class ClientCertificateTest : public ::testing::Test {
protected:
    ScopedEnvironment trust{TrustAnchors::kBundleVariable, certs().caPem.string()};
    LoopbackServer asking = tlsServer(certs().serverCert, certs().serverKey, certs().clientCaPem);
    LoopbackServer notAsking = tlsServer(certs().serverCert, certs().serverKey);
    HttpTestApp host;

    Answer useBuffer(const std::filesystem::path& p12, const std::string& passphrase) {
        return host.call("setClientAuthMode",
                         Value::array({"buffer", "", arrayBuffer(TestCertificates::readFile(p12)), passphrase}));
    }
};

TEST_F(ClientCertificateTest, PresentedOnlyWhenTheServerAsks) {
    auto without = host.call("get", requestArgs(asking.url()));
    EXPECT_EQ(without.status, kError);
    EXPECT_EQ(without.integer("status"), -1);  // a refused client certificate is not a server-trust failure
    EXPECT_EQ(without.field("error"), "The server did not accept the client certificate.");

    auto imported = useBuffer(certs().clientP12, TestCertificates::kPassphrase);
    EXPECT_EQ(imported.status, kOk);
    EXPECT_TRUE(imported.message.is_null());
    EXPECT_EQ(host.call("get", requestArgs(asking.url())).status, kOk);
    EXPECT_EQ(host.call("get", requestArgs(notAsking.url())).status, kOk);
    // Two calls went to this server, yet one request is recorded: the first ended before a request
    // came through.
    auto asked = asking.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].clientCertificate);
    EXPECT_EQ(asked[0].clientSubject, "/CN=client");
    ASSERT_EQ(notAsking.requests().size(), 1u);
    EXPECT_FALSE(notAsking.requests()[0].clientCertificate);

    // Leaving the mode must drop the imported certificate, which brings back the -1 of the first
    // call.
    EXPECT_EQ(host.call("setClientAuthMode", Value::array({"none"})).status, kOk);
    EXPECT_EQ(host.call("get", requestArgs(asking.url())).integer("status"), -1);
}

TEST_F(ClientCertificateTest, LegacyEncryptedPkcs12Opens) {
    EXPECT_EQ(useBuffer(certs().clientLegacyP12, TestCertificates::kPassphrase).status, kOk);
    EXPECT_EQ(host.call("get", requestArgs(asking.url())).status, kOk);
}

// Three bad imports follow a good one: a wrong passphrase, a file that is not PKCS#12, and null
// data. The fetch after them works only if none of them cleared the certificate already held.
TEST_F(ClientCertificateTest, FailedImportsAreErrorsAndKeepTheEarlierCertificate) {
    LogCapture log;
    ASSERT_EQ(useBuffer(certs().clientP12, TestCertificates::kPassphrase).status, kOk);
    const std::string wrongPassphrase = "Tr0ub4dor&3-wrong";
    auto wrong = useBuffer(certs().clientP12, wrongPassphrase);
    EXPECT_EQ(wrong.status, kError);
    EXPECT_TRUE(wrong.message.is_null());
    EXPECT_EQ(useBuffer(certs().caDer, "").status, kError);  // not PKCS#12 at all
    EXPECT_EQ(host.call("setClientAuthMode", Value::array({"buffer", "", nullptr, "x"})).status, kError);
    EXPECT_EQ(host.call("get", requestArgs(asking.url())).status, kOk);

    EXPECT_TRUE(log.contains(
        "LanthornHttpPlugin: the client certificate could not be imported (wrong passphrase or damaged data)"));
    // Neither the wrong passphrase nor the right one may show up in a line logged since before the
    // first import.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(wrongPassphrase), std::string::npos) << line;
        EXPECT_EQ(line.find(TestCertificates::kPassphrase), std::string::npos) << line;
    }

    auto systemStore = host.call("setClientAuthMode", Value::array({"systemstore", "alias"}));
    EXPECT_EQ(systemStore.status, kError);
    EXPECT_EQ(systemStore.message, "mode 'systemstore' is not supported on iOS");
    EXPECT_EQ(host.call("setClientAuthMode", Value::array({"fancy"})).status, kNoResult);
}

// The test keeps its own pointer to the command to look at the arguments after the plugin has used
// them. They are checked before waiting for the answer, so the wipe must be done by the time
// callAction returns. The last fetch shows that the import took its data before the wipe.
TEST_F(ClientCertificateTest, PassphraseAndKeyBytesAreWipedAfterImport) {
    const std::string p12 = TestCertificates::readFile(certs().clientP12);
    auto command = std::make_shared<LTNInvokedUrlCommand>(
        Value::array({"buffer", "", Value::binary(Bytes(p12.begin(), p12.end())), TestCertificates::kPassphrase}),
        "wipe1", "LanthornHttp", "setClientAuthMode");
    ASSERT_TRUE(host.plugin()->callAction("setClientAuthMode", command));
    EXPECT_TRUE(command->arguments()[2].get_binary().empty());
    EXPECT_EQ(command->arguments()[3], "");
    EXPECT_EQ(host.wait("wipe1").status, kOk);
    EXPECT_EQ(host.call("get", requestArgs(asking.url())).status, kOk);
}

}  // namespace
}  // namespace ltn
