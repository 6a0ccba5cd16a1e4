/*
 * Checks three pieces of HTTP logic without any transfer: which page-supplied headers are
 * accepted, how repeated response headers fold into one dictionary, and which negative status a
 * curl failure becomes. Two of the tests walk a table of inputs and expected results, printing the
 * input so that a failing row can be found. A curl failure is first classified and then adjusted
 * for network availability before its number is read.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "plugins/network/HttpHeaders.hpp"
#include "plugins/network/HttpTransportError.hpp"

namespace ltn {
namespace {

// An empty result from checkPageHeaders means acceptance. Null and an empty object both pass as no
// headers, but an array fails. An empty value is allowed, an empty name is not. The NUL case
// passes length 3 because std::string would otherwise stop at "a" and the row would test a legal
// value.
TEST(PageHeaders, OnlyTokensAndSingleLineValuesPass) {
    struct Case {
        Value headers;
        bool accepted;
    } cases[] = {
        {Value{{"X-Ok", "v"}, {"Accept", "*/*"}, {"x!#$%&'*+-.^_`|~", ""}}, true},
        {Value::object(), true},
        {nullptr, true},
        {Value{{"Bad Name", "v"}}, false},
        {Value{{"Bad:Name", "v"}}, false},
        {Value{{"", "v"}}, false},
        {Value{{"X\r\nInjected", "v"}}, false},
        {Value{{"\xC3\xA9", "v"}}, false},
        {Value{{"X", "a\r\nInjected: 1"}}, false},
        {Value{{"X", "a\nb"}}, false},
        {Value{{"X", std::string("a\0b", 3)}}, false},
        {Value{{"X", 5}}, false},
        {Value{{"X", nullptr}}, false},
        {Value::array({"X"}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(checkPageHeaders(c.headers).empty(), c.accepted) << dumpJson(c.headers);
}

// Names match without regard to case, and values join in arrival order: a=1 and b=2 become "a=1,
// b=2".
TEST(ResponseHeaders, RepeatedNamesMergeAndNamesAreLowerCased) {
    const auto merged = mergeResponseHeaders(
        {{"Set-Cookie", "a=1"}, {"Content-Type", "text/plain"}, {"set-cookie", "b=2"}, {"X-Empty", ""}});
    EXPECT_EQ(lowercasedHeaderDictionary(merged),
              (Value{{"set-cookie", "a=1, b=2"}, {"content-type", "text/plain"}, {"x-empty", ""}}));
    EXPECT_EQ(*findHeader(merged, "CONTENT-TYPE"), "text/plain");
}

// The second failure field is an errno value that splits one curl code: CURLE_COULDNT_CONNECT
// gives -6 with ENETUNREACH but -1 with ECONNREFUSED. With no network available, results that
// would be -3 or -1 both become -6.
TEST(TransportErrors, MapToTheNegativeStatuses) {
    struct Case {
        TransportFailure failure;
        bool networkAvailable;
        int status;
    } cases[] = {
        {{CURLE_COULDNT_RESOLVE_HOST}, true, -3},
        {{CURLE_COULDNT_RESOLVE_HOST}, false, -6},
        {{CURLE_OPERATION_TIMEDOUT}, true, -4},
        {{CURLE_UNSUPPORTED_PROTOCOL}, true, -5},
        {{CURLE_COULDNT_CONNECT, ENETUNREACH}, true, -6},
        {{CURLE_COULDNT_CONNECT, ECONNREFUSED}, true, -1},
        {{CURLE_COULDNT_CONNECT, ECONNREFUSED}, false, -6},
        {{CURLE_SSL_CONNECT_ERROR}, true, -2},
        {{CURLE_PEER_FAILED_VERIFICATION}, true, -2},
        {{CURLE_SSL_CACERT_BADFILE}, true, -2},
        // The server turned the client certificate (or its absence) down.
        {{CURLE_SSL_CONNECT_ERROR, 0, false, true}, true, -1},
        {{CURLE_RECV_ERROR, 0, false, true}, true, -1},
        // Our own trust evaluation said no: always a certificate failure.
        {{CURLE_SSL_CONNECT_ERROR, 0, true, true}, true, -2},
        {{CURLE_WRITE_ERROR, 0, false, false, true}, true, -1},
        {{CURLE_TOO_MANY_REDIRECTS}, true, -1},
        {{CURLE_URL_MALFORMAT}, true, -1},
        {{CURLE_GOT_NOTHING}, true, -1},
    };
    for (const auto& c : cases) {
        const auto error = adjustForNetworkAvailability(classifyTransportFailure(c.failure), c.networkAvailable);
        EXPECT_EQ(negativeStatus(error), c.status) << "curl " << c.failure.curlCode;
    }
    EXPECT_EQ(negativeStatus(HttpTransportError::Cancelled), -8);
    EXPECT_STREQ(transportErrorText(HttpTransportError::TimedOut), "The request timed out.");
}

}  // namespace
}  // namespace ltn
