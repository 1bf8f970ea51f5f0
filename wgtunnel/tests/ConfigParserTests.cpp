/*
 * Checks the configuration parser from the outside: text goes in, and fields, warnings, device
 * text or the exact German error message come out. Most tests start from the nine lines of
 * validText(), change one spot through with() or append lines, and pass the result to parsed()
 * when it should be accepted or to errorOf() when it should not. The line numbers in the expected
 * messages therefore depend on the layout of validText(). A last test covers quote(), which makes
 * text printable by escaping.
 */
#include "wgconf/ConfigParser.h"
#include "wgconf/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace wg;

namespace {

// Three different keys, so that a mixed-up field shows. Their hex forms stand in the text that
// SummaryAndUapi expects.
constexpr const char* privKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr const char* pubKey = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";
constexpr const char* pskKey = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";

std::string validText()
{
    return std::string("[Interface]\n") + "PrivateKey = " + privKey + "\n" + "Address = 10.0.0.2/24\n" +
           "DNS = 10.0.0.1\n" + "\n[Peer]\n" + "PublicKey = " + pubKey + "\n" + "AllowedIPs = 10.0.0.0/24\n" +
           "Endpoint = vpn.example.net:51820\n";
}

// An unexpected error marks the test as failed but does not stop it; the caller goes on with an
// empty Config. Tests that index into a list should therefore assert its size first.
Config parsed(const std::string& text)
{
    ParseResult r = parseConfig(text);
    if (auto* e = std::get_if<ParseError>(&r))
        ADD_FAILURE() << "unexpected error: " << e->text();
    return std::holds_alternative<Config>(r) ? std::get<Config>(r) : Config{};
}

std::string errorOf(const std::string& text)
{
    ParseResult r = parseConfig(text);
    if (auto* e = std::get_if<ParseError>(&r))
        return e->text();
    // Cannot be mistaken for a parser message, so tables of cases can also use it to expect
    // success.
    return "(no error)";
}

// Replaces the first occurrence of a line in the valid text.
std::string with(const std::string& from, const std::string& to)
{
    // The searched text may be part of a line, such as only the host and port. If it is not found,
    // the expectation fails and replace() then throws for the position npos, so a stale search
    // text cannot go unnoticed.
    std::string text = validText();
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

// The two appended lines follow Endpoint and so fall into [Peer].
TEST(ConfigParser, ValidFileGivesAllFields)
{
    Config c = parsed(validText() + "PresharedKey = " + pskKey + "\nPersistentKeepalive = 25\n");
    EXPECT_EQ(c.interface.addresses.at(0).toString(), "10.0.0.2/24");
    ASSERT_EQ(c.peers.size(), 1u);
    EXPECT_EQ(c.peers[0].endpointHost, "vpn.example.net");
    EXPECT_EQ(c.peers[0].endpointPort, 51820);
    EXPECT_TRUE(c.peers[0].hasPresharedKey);
    EXPECT_EQ(c.peers[0].persistentKeepalive, 25);
    EXPECT_EQ(c.peers[0].publicKey.hex(), "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    // The file sets no MTU, so this is the default.
    EXPECT_EQ(c.mtuOrDefault(), 1420);
    EXPECT_TRUE(c.warnings.empty());
}

TEST(ConfigParser, ByteOrderMarkAndWindowsLineEndsParseAlike)
{
    std::string crlf;
    // Turns each line feed into carriage return and line feed; the other characters stay as they
    // are.
    for (char ch : validText()) {
        if (ch == '\n')
            crlf += "\r\n";
        else
            crlf += ch;
    }
    Config plain = parsed(validText());
    // The three bytes in front are the UTF-8 byte-order mark, as some Windows editors write it.
    Config windows = parsed("\xEF\xBB\xBF" + crlf);
    EXPECT_EQ(windows.summary().endpoint, plain.summary().endpoint);
    EXPECT_EQ(windows.summary().addresses, plain.summary().addresses);
    EXPECT_EQ(windows.summary().allowedIps, plain.summary().allowedIps);
    EXPECT_TRUE(windows.interface.privateKey == plain.interface.privateKey);
    // A byte-order mark elsewhere is not skipped.
    EXPECT_EQ(errorOf("\n\xEF\xBB\xBF[Interface]\n"), "Zeile 2: erwartet Schlüssel = Wert");
}

// The expected texts are compared whole, so rewording a message in the parser means changing it
// here as well.
TEST(ConfigParser, LineErrorsNameTheLineAndNeverTheValue)
{
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string dupKey = std::string("PrivateKey = ") + privKey + "\n";
    const std::vector<Case> cases = {
        {with(std::string("PrivateKey = ") + privKey, "PrivateKey = abc # comment"),
         "Zeile 2: PrivateKey: Schlüssel ist kein gültiges Base64"},
        {with(std::string("PublicKey = ") + pubKey, "PublicKey = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="),
         "Zeile 7: PublicKey: Schlüssel hat 31 statt 32 Bytes"},
        {validText() + "PresharedKey =\n", "Zeile 10: PresharedKey: Schlüssel hat 0 statt 32 Bytes"},
        {with(std::string("PrivateKey = ") + privKey, "PrivateKey ="),
         "Zeile 2: PrivateKey ist leer – die Datei enthält keinen privaten Schlüssel. Im Gateway beim Client den "
         "Schlüssel neu erzeugen lassen und die Datei erneut herunterladen"},
        {with("[Peer]", "[Peer"), "Zeile 6: Abschnittskopf \"[Peer\" nicht geschlossen"},
        {with("[Peer]", "[Server]"), "Zeile 6: unbekannter Abschnitt \"[Server]\""},
        {validText() + "[Interface]\n", "Zeile 10: [Interface] mehrfach vorhanden"},
        {std::string("PrivateKey = ") + privKey + "\n" + validText(),
         "Zeile 1: \"privatekey\" steht vor dem ersten Abschnitt"},
        {"foo-bar = 1\n" + validText(), "Zeile 1: unbekannte Zeile vor dem ersten Abschnitt"},
        {with("DNS = 10.0.0.1", "DNS 10.0.0.1"), "Zeile 4: erwartet Schlüssel = Wert"},
        {with("DNS = 10.0.0.1", " = 10.0.0.1"), "Zeile 4: Schlüsselname fehlt"},
        {validText() + "Table = off\n", "Zeile 10: unbekannter Schlüssel \"table\" in [Peer]"},
        {validText() + "foo_bar = 1\n", "Zeile 10: unbekannte Zeile in [Peer]"},
        {with("DNS = 10.0.0.1", "Foo = 1"), "Zeile 4: unbekannter Schlüssel \"foo\" in [Interface]"},
        {with("DNS = 10.0.0.1", "MTU = 1400\nmtu = 1300"), "Zeile 5: \"mtu\" doppelt (zuerst in Zeile 4)"},
        {with("DNS = 10.0.0.1", "PostUp = a\nPostUp = b"), "Zeile 5: \"postup\" doppelt (zuerst in Zeile 4)"},
        {with("DNS = 10.0.0.1", "MTU = 575"), "Zeile 4: MTU \"575\" ungültig (576–9000)"},
        {with("DNS = 10.0.0.1", "MTU = 9001"), "Zeile 4: MTU \"9001\" ungültig (576–9000)"},
        {with("DNS = 10.0.0.1", "ListenPort = +5"), "Zeile 4: ListenPort \"+5\" ungültig"},
        {with("DNS = 10.0.0.1", "ListenPort = 65536"), "Zeile 4: ListenPort \"65536\" ungültig"},
        {with("Address = 10.0.0.2/24", "Address = 10.0.0.2/33"), "Zeile 3: Address \"10.0.0.2/33\" ungültig"},
        {with("Address = 10.0.0.2/24", "Address = 10.0.0.02"), "Zeile 3: Address \"10.0.0.02\" ungültig"},
        {with("AllowedIPs = 10.0.0.0/24", "AllowedIPs = 10.0.0.0/24, fe80::1%eth0/64"),
         "Zeile 8: AllowedIPs \"fe80::1%eth0/64\" ungültig"},
        {validText() + "PersistentKeepalive = 65536\n",
         "Zeile 10: PersistentKeepalive \"65536\" ungültig (0–65535 oder off)"},
        {with("vpn.example.net:51820", "vpn.example.net"),
         "Zeile 9: Endpoint \"vpn.example.net\": erwartet host:port bzw. [IPv6]:port"},
        {with("vpn.example.net:51820", ":51820"), "Zeile 9: Endpoint \":51820\": Host fehlt"},
        {with("vpn.example.net:51820", "vpn.example.net:0"),
         "Zeile 9: Endpoint \"vpn.example.net:0\": ungültiger Port"},
        {with("vpn.example.net:51820", "fd00::1:51820"),
         "Zeile 9: Endpoint \"fd00::1:51820\": erwartet host:port bzw. [IPv6]:port"},
        {with("vpn.example.net:51820", "[fd00::1]x:51820"),
         "Zeile 9: Endpoint \"[fd00::1]x:51820\": erwartet host:port bzw. [IPv6]:port"},
        {with("vpn.example.net:51820", "a]b:1"), "Zeile 9: Endpoint \"a]b:1\": erwartet host:port bzw. [IPv6]:port"},
        {with("[Peer]", "[Peer]\n\tUnknown\x01=1"), "Zeile 7: unbekannte Zeile in [Peer]"},
        {with("[Peer]", "[Pe\"er\n"), "Zeile 6: Abschnittskopf \"[Pe\\\"er\" nicht geschlossen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf(c.text), c.error);
        // Looks for the complete private key only; MessagesNeverRepeatKeyMaterial also looks for
        // pieces of keys.
        EXPECT_EQ(errorOf(c.text).find(privKey), std::string::npos);
    }
}

// Messages are shown and logged: a key value must never appear in one, also
// not when the file lost its line breaks or a key sits in the wrong field.
TEST(ConfigParser, MessagesNeverRepeatKeyMaterial)
{
    // The private key once more, as 64 hex digits: the same digits that SummaryAndUapi expects
    // after private_key=.
    const std::string hexKey = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";
    // Puts the whole file on one line, so that the section header and all three keys land in a
    // single message candidate. A lone carriage return does not count as a line end, hence the
    // same error for all three separators.
    auto oneLine = [](std::string text, char separator) {
        for (char& c : text)
            if (c == '\n')
                c = separator;
        return text;
    };
    const std::string full = validText() + "PresharedKey = " + pskKey + "\n";
    struct Case {
        std::string text;
        std::string error; // empty: only checked for key material
    };
    // A line that starts with a bracket but does not end in one is an unclosed header; the case
    // ending in [Peer] is closed and so an unknown section. In both, the message stops before the
    // key. Where a field's value looks like a key, the message says that the value is hidden and
    // still gives the line, the field and the reason.
    const std::vector<Case> cases = {
        {oneLine(full, ' '), "Zeile 1: Abschnittskopf \"[Interface]…\" nicht geschlossen"},
        {oneLine(full, '\r'), "Zeile 1: Abschnittskopf \"[Interface]…\" nicht geschlossen"},
        {oneLine(full, '\t'), "Zeile 1: Abschnittskopf \"[Interface]…\" nicht geschlossen"},
        {"[Interface]PrivateKey=" + std::string(privKey) + "\n",
         "Zeile 1: Abschnittskopf \"[Interface]…\" nicht geschlossen"},
        {"[Interface] PrivateKey = " + std::string(privKey) + " [Peer]\n",
         "Zeile 1: unbekannter Abschnitt \"[Interface]…\""},
        {"[" + std::string(privKey) + "\n", "Zeile 1: Abschnittskopf \"[…\" nicht geschlossen"},
        {"[" + std::string(privKey) + "]\n", "Zeile 1: unbekannter Abschnitt \"[…\""},
        {with("vpn.example.net:51820", privKey),
         "Zeile 9: Endpoint (Wert ausgeblendet): erwartet host:port bzw. [IPv6]:port"},
        {with("vpn.example.net:51820", std::string(pskKey) + ":0"),
         "Zeile 9: Endpoint (Wert ausgeblendet): ungültiger Port"},
        {with("vpn.example.net:51820", hexKey + ":x"), "Zeile 9: Endpoint (Wert ausgeblendet): ungültiger Port"},
        {with("Address = 10.0.0.2/24", std::string("Address = ") + privKey),
         "Zeile 3: Address (Wert ausgeblendet) ungültig"},
        {with("Address = 10.0.0.2/24", "Address = 10.0.0.2/24, " + hexKey),
         "Zeile 3: Address (Wert ausgeblendet) ungültig"},
        {with("AllowedIPs = 10.0.0.0/24", std::string("AllowedIPs = ") + pskKey),
         "Zeile 8: AllowedIPs (Wert ausgeblendet) ungültig"},
        {with("DNS = 10.0.0.1", std::string("MTU = ") + privKey),
         "Zeile 4: MTU (Wert ausgeblendet) ungültig (576–9000)"},
        {with("DNS = 10.0.0.1", std::string("ListenPort = ") + privKey),
         "Zeile 4: ListenPort (Wert ausgeblendet) ungültig"},
        {validText() + "PersistentKeepalive = " + pskKey + "\n",
         "Zeile 10: PersistentKeepalive (Wert ausgeblendet) ungültig (0–65535 oder off)"},
        // The tail of a key behind a control character (the escape must not
        // lengthen the run shown).
        {with("Address = 10.0.0.2/24", "Address = 10.0.0.2/24, fd00[x \rAREhMUFRYXGBkaGxwdHh8="),
         "Zeile 3: Address (Wert ausgeblendet) ungültig"},
        {with("DNS = 10.0.0.1", "PrivateKey = " + hexKey), ""},
        {with(std::string("PrivateKey = ") + privKey, std::string("PrivateKey = ") + privKey + " " + pskKey), ""},
        {with(std::string("PublicKey = ") + pubKey, std::string("PublicKey = ") + privKey + "x"), ""},
        {std::string(privKey) + "\n" + validText(), ""},
        {"[Interface]\n" + std::string(privKey).substr(0, 43) + "\n", ""},
        {with("DNS = 10.0.0.1", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq = 1"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = errorOf(c.text);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        // Searches for pieces of 12 characters at every fourth position: 0, 4, up to 32 in a key
        // of 44 characters, and up to 52 in the hex form. A leaked run of 15 characters or more
        // always contains one of them, wherever it starts; a shorter one may slip between the
        // steps.
        for (const std::string& key : {std::string(privKey), std::string(pubKey), std::string(pskKey), hexKey})
            for (std::size_t at = 0; at + 12 <= key.size(); at += 4)
                EXPECT_EQ(error.find(key.substr(at, 12)), std::string::npos) << error;
        // Belongs to the last case, whose key name has 43 letters, as many as a Base64 key without
        // its closing equals sign. Such a name must not be repeated either.
        EXPECT_EQ(error.find("abcdefghijklmnopq"), std::string::npos) << error;
    }
    // Ordinary values are still quoted, long ones shortened.
    EXPECT_EQ(errorOf(with("vpn.example.net:51820", "vpn.example.net:x")),
              "Zeile 9: Endpoint \"vpn.example.net:x\": ungültiger Port");
    // The value has 51 characters. The first 48, up to the dot after x, are shown, and an ellipsis
    // stands for the rest.
    EXPECT_EQ(errorOf(with("vpn.example.net:51820", "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z")),
              "Zeile 9: Endpoint \"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.…\": erwartet host:port bzw. "
              "[IPv6]:port");
}

// Checks made once all lines are read. Where several things are missing, the case fixes which one
// is named: the empty file lacks everything but reports [Interface], and a peer with neither
// PublicKey nor Endpoint reports PublicKey.
TEST(ConfigParser, FinalChecksInOrder)
{
    const std::string iface = std::string("[Interface]\nPrivateKey = ") + privKey + "\nAddress = 10.0.0.2/32\n";
    const std::string peer =
        std::string("[Peer]\nPublicKey = ") + pubKey + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 1.2.3.4:5\n";
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "[Interface]-Abschnitt fehlt"},
        {"# nur ein Kommentar\n\n", "[Interface]-Abschnitt fehlt"},
        {"[Interface]\nAddress = 10.0.0.2/32\n" + peer, "PrivateKey fehlt in [Interface]"},
        {"[Interface]\nPrivateKey = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\nAddress = 10.0.0.2/32\n" + peer,
         "PrivateKey fehlt in [Interface]"},
        {std::string("[Interface]\nPrivateKey = ") + privKey + "\n" + peer,
         "Address fehlt in [Interface] (ohne Tunnel-IP lässt sich kein Netzwerkstack aufbauen)"},
        {iface, "kein [Peer]-Abschnitt"},
        {iface + "[Peer]\nAllowedIPs = 0.0.0.0/0\n", "Zeile 4: PublicKey fehlt in [Peer]"},
        {iface + peer + "\n" + peer, "Zeile 9: PublicKey doppelt"},
        {iface + "[Peer]\nPublicKey = " + pubKey + "\nEndpoint = 1.2.3.4:5\n", "Zeile 4: AllowedIPs fehlt in [Peer]"},
        {iface + "[Peer]\nPublicKey = " + pubKey + "\nAllowedIPs = 0.0.0.0/0\n",
         "Zeile 4: Endpoint fehlt in [Peer] (Client braucht Ziel)"},
        // Section order is free.
        {peer + iface, "(no error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf(c.text), c.error);
    }
}

TEST(ConfigParser, ValuesAndLists)
{
    // Empty entries between commas or after the last one are passed over, and a second AllowedIPs
    // line adds to the first, which gives three networks from this text.
    Config c = parsed(
        with("AllowedIPs = 10.0.0.0/24", "AllowedIPs = 10.0.0.5/24, , 192.168.1.7,\nAllowedIPs = FD00:0:0:0::9/64") +
        "PersistentKeepalive = OFF\n");
    const auto& allowed = c.peers[0].allowedIps;
    ASSERT_EQ(allowed.size(), 3u);
    EXPECT_EQ(allowed[0].toString(), "10.0.0.0/24");
    EXPECT_EQ(allowed[1].toString(), "192.168.1.7/32");
    EXPECT_EQ(allowed[2].toString(), "fd00::/64");
    EXPECT_EQ(c.peers[0].persistentKeepalive, 0);

    c = parsed(with("Address = 10.0.0.2/24", "Address = 10.0.0.2/24, fe80::2%eth0\nAddress = ::ffff:10.1.2.3") + "");
    ASSERT_EQ(c.interface.addresses.size(), 3u);
    EXPECT_EQ(c.interface.addresses[0].toString(), "10.0.0.2/24");
    EXPECT_EQ(c.interface.addresses[1].toString(), "fe80::2/128");
    EXPECT_EQ(c.interface.addresses[2].toString(), "::ffff:10.1.2.3/128");

    // One DNS list may hold both kinds: addresses go to dns, names to dnsSearch, and the summary
    // shows the addresses only.
    c = parsed(with("DNS = 10.0.0.1", "DNS = 10.0.0.1, home.lan\nMTU = +1400"));
    EXPECT_EQ(c.interface.dns.size(), 1u);
    EXPECT_EQ(c.interface.dnsSearch, std::vector<std::string>{"home.lan"});
    EXPECT_EQ(c.summary().dns, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(c.interface.mtu, 1400);
    // Both ends of the range are allowed; 575 and 9001 are refused in the line errors above.
    for (const char* mtu : {"576", "9000"})
        EXPECT_EQ(parsed(with("DNS = 10.0.0.1", std::string("MTU = ") + mtu)).interface.mtu, std::stoi(mtu));

    // Section names match in any case and with blanks inside the brackets. The 21 is the length of
    // the replaced host and port.
    std::string bracketed = with("[Peer]", "[ pEeR ]");
    bracketed.replace(bracketed.find("vpn.example.net:51820"), 21, "[FD00::1]:443");
    c = parsed(bracketed);
    // The host is stored without brackets and in the case it was written in; endpoint() puts the
    // brackets back, as the port could not be told apart otherwise.
    EXPECT_EQ(c.peers[0].endpointHost, "FD00::1");
    EXPECT_EQ(c.peers[0].endpoint(), "[FD00::1]:443");
}

// In [Interface] these keys only warn and the file is accepted, whereas Table in [Peer] is an
// error in the cases above.
TEST(ConfigParser, IgnoredInterfaceKeysWarn)
{
    Config c = parsed(with("DNS = 10.0.0.1", "DNS = 10.0.0.1\nTable = off\nSaveConfig = true"));
    // The Table line is line 5 here.
    EXPECT_EQ(c.warnings, (std::vector<std::string>{"Zeile 5: \"table\" wird ignoriert",
                                                    "Zeile 6: \"saveconfig\" wird ignoriert"}));
    EXPECT_EQ(c.summary().warnings, c.warnings);
}

TEST(ConfigParser, SummaryAndUapi)
{
    std::string text = validText();
    text.replace(text.find("vpn.example.net"), 15, "::ffff:192.0.2.1");
    text.replace(text.find("::ffff:192.0.2.1:"), 17, "[::ffff:192.0.2.1]:");
    // The first peer's public key serves as preshared key here. That is accepted, since only a
    // repeated PublicKey counts as a duplicate.
    text += std::string("\n[Peer]\nPublicKey = ") + pskKey + "\nPresharedKey = " + pubKey +
            "\nAllowedIPs = fd00::/8\nEndpoint = name.example:1\nPersistentKeepalive = 0\n";
    Config c = parsed(text);
    Summary s = c.summary();
    // The endpoint is the first peer's, as written in the file, while the allowed IPs are gathered
    // from both peers.
    EXPECT_EQ(s.endpoint, "[::ffff:192.0.2.1]:51820");
    EXPECT_EQ(s.allowedIps, (std::vector<std::string>{"10.0.0.0/24", "fd00::/8"}));

    // Without a resolver a name cannot be written.
    UapiResult noResolver = c.uapi({});
    // On failure no partial text is given, although the first peer could have been written.
    EXPECT_TRUE(noResolver.text.empty());
    EXPECT_EQ(noResolver.error, "Endpoint-Host \"name.example\" müsste aufgelöst werden");
    UapiResult failed = c.uapi([](const std::string&) { return ResolveResult{std::nullopt, "timeout"}; });
    EXPECT_EQ(failed.error, "Endpoint \"name.example\" nicht auflösbar: timeout");

    // The first peer's host is already an address and must not reach the resolver; the check
    // inside would fail if it did.
    UapiResult ok = c.uapi([](const std::string& host) {
        EXPECT_EQ(host, "name.example");
        return ResolveResult{IpAddress::parse("2001:db8::7"), {}};
    });
    EXPECT_EQ(ok.error, "");
    // The order matters, since the lines after a public_key belong to that peer. The mapped
    // endpoint is written as plain IPv4, a missing keepalive as 0, and preshared_key only for the
    // peer that has one.
    EXPECT_EQ(ok.text, "private_key=000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0\n"
                       "replace_peers=true\n"
                       "public_key=202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f\n"
                       "endpoint=192.0.2.1:51820\n"
                       "persistent_keepalive_interval=0\n"
                       "replace_allowed_ips=true\n"
                       "allowed_ip=10.0.0.0/24\n"
                       "public_key=404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f\n"
                       "preshared_key=202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f\n"
                       "endpoint=[2001:db8::7]:1\n"
                       "persistent_keepalive_interval=0\n"
                       "replace_allowed_ips=true\n"
                       "allowed_ip=fd00::/8\n");
    // The text comes back in the buffer it was written into, which was sized
    // for it up front: a copy would leave the private key behind, unwiped, in
    // the freed original.
    EXPECT_GT(ok.text.capacity(), ok.text.size() + 256);

    c.interface.listenPort = 51000;
    const std::string withPort = c.uapi([](const std::string&) {
                                      return ResolveResult{IpAddress::parse("1.1.1.1"), {}};
                                  }).text;
    // The private_key line takes 77 characters: 12 for the name and equals sign, 64 hex digits and
    // the line feed. The 37 after it are the port line with 18 and the replace_peers line with 19,
    // so the port has to come before the peers.
    EXPECT_EQ(withPort.substr(77, 37), "listen_port=51000\nreplace_peers=true\n");
}

TEST(ConfigText, Quote)
{
    EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The line feed has a short escape; the tab and the delete character appear as hex bytes.
    EXPECT_EQ(quote("x\ny\tz\x7f"), "\"x\\ny\\x09z\\x7f\"");
    // Printable letters beyond ASCII stay readable.
    EXPECT_EQ(quote("Grüße"), "\"Grüße\"");
    // This byte cannot occur in UTF-8, so it is shown as a byte rather than as a character.
    EXPECT_EQ(quote("\xff"), "\"\\xff\"");
    // A no-break space is valid UTF-8 but looks like an ordinary blank, so its code point is
    // shown. The literal is split because the b would otherwise be read as another hex digit of
    // the escape before it.
    EXPECT_EQ(quote("a\xc2\xa0"
                    "b"),
              "\"a\\u00a0b\"");
    // The zero-width space would not be seen at all in a message, so it is escaped too.
    EXPECT_EQ(quote("\xe2\x80\x8b"), "\"\\u200b\"");
}
