/*
 * Pins the exact text of the JSON documents by comparing whole strings with literals, so the order
 * of keys and the absence of blanks count as much as the values. The first test checks the
 * escaping of single strings, and the rest check complete documents for parsing, re-resolving and
 * status. Inputs are filled in by hand as plain structs, so no tunnel is started and the tests
 * share no state.
 */
#include "capi/Documents.h"
#include "capi/JsonText.h"

#include <gtest/gtest.h>

namespace wg {
namespace {

TEST(JsonTextTest, StringsAreEscapedAndInvalidUtf8Replaced)
{
    // The explicit length 9 keeps the bytes after the embedded NUL; from the literal alone the
    // string would end at "nul". In the bad cases the output holds ef bf bd once per bad byte: one
    // for the cut c3, two for c0 af, three for ed a0 80.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"quote \" and \\", R"("quote \" and \\")"},
        {"line\nfeed\ttab\r", R"("line\nfeed\ttab\r")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"Zeile 3: ungültig – ✓ 😀", "\"Zeile 3: ungültig – ✓ 😀\""},
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
        {"cut \xc3", "\"cut \xef\xbf\xbd\""},
        {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonText::quoted(c.in), c.out);
}

TEST(DocumentsTest, ParseResultsInBothShapes)
{
    EXPECT_EQ(Documents::parse(ParseError{4, "Endpoint fehlt"}), R"({"error":"Zeile 4: Endpoint fehlt","ok":false})");
    EXPECT_EQ(Documents::parse(ParseError{0, "[Interface]-Abschnitt fehlt"}),
              R"({"error":"[Interface]-Abschnitt fehlt","ok":false})");

    Config config;
    config.interface.addresses = {*IpPrefix::parse("10.0.0.2/24")};
    Peer peer;
    peer.endpointHost = "vpn.example.org";
    peer.endpointPort = 51820;
    peer.allowedIps = {*IpPrefix::parse("10.0.0.0/24"), *IpPrefix::parse("fd00::/64")};
    config.peers = {peer};
    EXPECT_EQ(Documents::parse(config),
              R"({"ok":true,"summary":{"endpoint":"vpn.example.org:51820","addresses":["10.0.0.2/24"],)"
              R"("allowedIPs":["10.0.0.0/24","fd00::/64"],"dns":[],"warnings":[]}})");
}

TEST(DocumentsTest, ReresolveWritesErrorFirstAndOnlyWhenSet)
{
    EXPECT_EQ(Documents::reresolve({}, "Tunnel nicht gestartet"), R"({"error":"Tunnel nicht gestartet","updates":[]})");
    // An empty error text drops the key altogether, while "updates" stays even when it is empty.
    EXPECT_EQ(Documents::reresolve({}, ""), R"({"updates":[]})");
    const std::vector<EndpointUpdate> updates = {{"a.example", "192.0.2.1", true}, {"b.example", "2001:db8::1", false}};
    // An error and results can stand together, so one name that fails does not hide the updates of
    // the others. Unchanged endpoints are listed too.
    EXPECT_EQ(Documents::reresolve(updates, "Endpoint \"c\" nicht auflösbar: keine Adresse"),
              R"({"error":"Endpoint \"c\" nicht auflösbar: keine Adresse","updates":[)"
              R"({"host":"a.example","ip":"192.0.2.1","changed":true},)"
              R"({"host":"b.example","ip":"2001:db8::1","changed":false}]})");
}

TEST(DocumentsTest, StatusInItsThreeShapes)
{
    Status s;
    s.forwardConnections = 3;
    s.forwardBytesUp = 1000;
    // Too large for 32 bits, so a counter narrowed on its way into the document would show here.
    s.forwardBytesDown = 2000000000000;
    s.udpDropped = 1;
    EXPECT_EQ(Documents::status(s), R"({"up":true,"peers":[],"forwardConnections":3,"forwardBytesUp":1000,)"
                                    R"("forwardBytesDown":2000000000000,"udpForeignDropped":1})");
    // The second peer has had no handshake: time 0 goes with age -1, and its unknown endpoint is
    // written as an empty string instead of being left out.
    s.peers = {{std::string(64, 'a'), "192.0.2.1:51820", 1700000000, 12, 10, 20, 25},
               {std::string(64, 'b'), "", 0, -1, 0, 0, 25}};
    EXPECT_EQ(Documents::status(s),
              R"({"up":true,"peers":[{"publicKey":")" + std::string(64, 'a') +
                  R"(","endpoint":"192.0.2.1:51820","lastHandshakeUnix":1700000000,"handshakeAgeSeconds":12,)"
                  R"("rxBytes":10,"txBytes":20,"keepaliveSeconds":25},{"publicKey":")" +
                  std::string(64, 'b') +
                  R"(","endpoint":"","lastHandshakeUnix":0,"handshakeAgeSeconds":-1,"rxBytes":0,"txBytes":0,)"
                  R"("keepaliveSeconds":25}],"forwardConnections":3,"forwardBytesUp":1000,)"
                  R"("forwardBytesDown":2000000000000,"udpForeignDropped":1})");
    // A status that cannot be read still says "up":true, which keeps it apart from the document
    // for a stopped tunnel.
    EXPECT_EQ(Documents::statusError("geschlossen"), R"({"error":"geschlossen","up":true})");
    EXPECT_EQ(Documents::down, R"({"up":false})");
}

} // namespace
} // namespace wg
