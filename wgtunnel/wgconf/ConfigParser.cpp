/*
 * Parses the text of a WireGuard configuration file into a Config, or stops at the first error
 * with its line number. The text is read once, line by line: section headers switch the current
 * section, and key lines go through a duplicate check to the handler of that section. Rules that
 * need the whole file, such as missing keys or two peers with the same public key, are checked
 * after the last line, so sections and keys may come in different orders.
 */
#include "wgconf/ConfigParser.h"

#include "wgconf/Text.h"

#include <map>
#include <set>

namespace wg {

namespace {

// Entries must be in lower case, because key names are lowered before they are looked up here.
const std::set<std::string, std::less<>> ignoredInterfaceKeys = {"table",    "preup",      "postup", "predown",
                                                                 "postdown", "saveconfig", "fwmark"};

// Splits at commas, trims each piece and drops empty ones: "a, ,b," gives a and b, and an empty
// value gives an empty list. The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitList(std::string_view value)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        const std::string_view piece =
            trimSpace(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty())
            out.push_back(piece);
        // The piece after the last comma has been stored by now, so the loop may end here.
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::optional<IpPrefix> parsePrefix(std::string_view text, bool keepHostBits)
{
    if (text.find('/') != std::string_view::npos) {
        auto prefix = IpPrefix::parse(text);
        if (!prefix)
            return std::nullopt;
        return keepHostBits ? *prefix : prefix->masked();
    }
    auto address = IpAddress::parse(text);
    if (!address)
        return std::nullopt;
    return IpPrefix(address->withoutZone(), address->bitLength());
}

// The key is repeated in the message only when it is a plain name. Otherwise it can be whatever
// stood to the left of an "=", and the message names just the section.
std::string unknownKey(const std::string& key, std::string_view section)
{
    if (isPlainName(key))
        return "unbekannter Schlüssel " + quoteValue(key) + " in " + std::string(section);
    return "unbekannte Zeile in " + std::string(section);
}

// Splits an endpoint value into host and port; the error text on failure.
std::string parseEndpoint(std::string_view value, Peer& peer)
{
    const std::string shape = "Endpoint " + quoteValue(value) + ": erwartet host:port bzw. [IPv6]:port";
    // The last colon separates the port, so "[fd00::1]:51820" splits into "[fd00::1]" and "51820".
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos)
        return shape;
    std::string_view host = value.substr(0, colon);
    const std::string_view port = value.substr(colon + 1);
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']')
            return shape;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        // An IPv6 address without brackets is refused, since in fd00::1:51820 the last group could
        // be port or address.
        return shape;
    }
    // One outer pair of brackets is gone by now, so a remaining one is stray, as in
    // "[[fd00::1]]:51820" or "host]:51820".
    if (host.find('[') != std::string_view::npos || host.find(']') != std::string_view::npos ||
        port.find('[') != std::string_view::npos || port.find(']') != std::string_view::npos)
        return shape;
    // Reached by ":51820" and also by "[]:51820", whose brackets enclose nothing.
    if (host.empty())
        return "Endpoint " + quoteValue(value) + ": Host fehlt";
    unsigned long number = 0;
    if (!parseUnsigned(port, 65535, number) || number == 0)
        return "Endpoint " + quoteValue(value) + ": ungültiger Port";
    // The peer is written only after all checks have passed, so a refused value leaves it
    // unchanged.
    peer.endpointHost = std::string(host);
    peer.endpointPort = static_cast<std::uint16_t>(number);
    return {};
}

// MTU: decimal with an optional sign.
bool parseSigned(std::string_view text, long& value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned long magnitude = 0;
    // The limit of 1,000,000,000 fits a 32-bit long, so neither the cast nor the negation can
    // overflow.
    if (!parseUnsigned(text, 1'000'000'000UL, magnitude))
        return false;
    value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
}

// Holds the state of one parse. run() moves the finished configuration out at the end, so an
// object serves for a single text.
class ConfigParser {
public:
    ParseResult run(std::string_view text);

private:
    // None holds until the first header; key lines in that state are errors.
    enum class Section { None, Interface, Peer };

    // An error text for the current line, or empty.
    std::string keyLine(const std::string& key, std::string_view value, int line);
    std::string interfaceKey(const std::string& key, std::string_view value, int line);
    std::string peerKey(const std::string& key, std::string_view value);
    std::optional<ParseError> finalChecks() const;

    Config config_;
    Section section_ = Section::None;
    bool sawInterface_ = false;
    // Lowered key name to the line where it first appeared, for the duplicate message.
    std::map<std::string, int, std::less<>> interfaceKeys_;
    // Runs parallel to config_.peers, as does peerLines_: entry i of each belongs to peer i.
    // Separate maps let every [Peer] section have its own PublicKey.
    std::vector<std::map<std::string, int, std::less<>>> peerKeys_;
    // Line of each [Peer] header, used for errors about the peer as a whole.
    std::vector<int> peerLines_;
};

ParseResult ConfigParser::run(std::string_view text)
{
    // Drops a UTF-8 byte order mark, which would otherwise stand in front of the first header's
    // "[".
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int lineNumber = 0;
    std::size_t start = 0;
    // The comparison includes text.size() so that an empty rest after a final line feed still
    // counts as a line. After the last line, start is set to size + 1, which ends the loop.
    while (start <= text.size()) {
        const auto lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        // Counted before blank and comment lines are skipped, so that reported numbers match the
        // file.
        ++lineNumber;

        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A "#" starts a comment anywhere in the line, even inside a value. Cutting before the
        // trim also removes the spaces in front of it.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trimSpace(line);
        if (line.empty())
            continue;

        if (line.front() == '[') {
            // This also catches a line that is just "[", so the line has at least two characters
            // when size() - 2 is computed below.
            if (line.back() != ']')
                return ParseError{lineNumber, "Abschnittskopf " + quoteSectionHead(line) + " nicht geschlossen"};
            const std::string name = toLower(trimSpace(line.substr(1, line.size() - 2)));
            if (name == "peer") {
                // The three vectors must grow together, as later code indexes them alike.
                config_.peers.emplace_back();
                peerLines_.push_back(lineNumber);
                peerKeys_.emplace_back();
                section_ = Section::Peer;
            } else if (name == "interface") {
                // Only a second [Interface] is refused; the section may well come after a [Peer].
                if (sawInterface_)
                    return ParseError{lineNumber, "[Interface] mehrfach vorhanden"};
                sawInterface_ = true;
                section_ = Section::Interface;
            } else {
                return ParseError{lineNumber, "unbekannter Abschnitt " + quoteSectionHead(line)};
            }
            continue;
        }

        // The first "=" separates key and value, so the "=" that pads a Base64 key at its end
        // stays in the value.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return ParseError{lineNumber, "erwartet Schlüssel = Wert"};
        const std::string key = toLower(trimSpace(line.substr(0, eq)));
        const std::string_view value = trimSpace(line.substr(eq + 1));
        if (key.empty())
            return ParseError{lineNumber, "Schlüsselname fehlt"};
        if (std::string error = keyLine(key, value, lineNumber); !error.empty())
            return ParseError{lineNumber, std::move(error)};
    }
    // Missing entries can be told only now, since a key may appear anywhere in its section.
    if (auto error = finalChecks())
        return *error;
    return std::move(config_);
}

// Checks that a section is open and the key is not a repeat, then hands the line to the section's
// handler.
std::string ConfigParser::keyLine(const std::string& key, std::string_view value, int line)
{
    if (section_ == Section::None) {
        if (isPlainName(key))
            return quoteValue(key) + " steht vor dem ersten Abschnitt";
        return "unbekannte Zeile vor dem ersten Abschnitt";
    }
    // peerKeys_.back() exists here, because section_ becomes Peer only together with a new entry.
    auto& seen = section_ == Section::Interface ? interfaceKeys_ : peerKeys_.back();
    // These three hold lists and may be repeated; their handlers append, so two Address lines add
    // up. For other keys a second line is an error that names the first one.
    if (key != "address" && key != "dns" && key != "allowedips") {
        if (auto it = seen.find(key); it != seen.end())
            return quoteValue(key) + " doppelt (zuerst in Zeile " + std::to_string(it->second) + ")";
        seen.emplace(key, line);
    }
    return section_ == Section::Interface ? interfaceKey(key, value, line) : peerKey(key, value);
}

std::string ConfigParser::interfaceKey(const std::string& key, std::string_view value, int line)
{
    auto& iface = config_.interface;
    if (key == "privatekey") {
        // Caught before parseKey so that an empty value gets advice of its own instead of a
        // general key error.
        if (value.empty())
            return "PrivateKey ist leer – die Datei enthält keinen privaten Schlüssel. Im Gateway beim Client "
                   "den Schlüssel neu erzeugen lassen und die Datei erneut herunterladen";
        KeyResult k = parseKey(value);
        if (!k.key)
            return "PrivateKey: " + k.error;
        iface.privateKey = *k.key;
    } else if (key == "address") {
        for (std::string_view entry : splitList(value)) {
            auto prefix = parsePrefix(entry, true);
            if (!prefix)
                return "Address " + quoteValue(entry) + " ungültig";
            iface.addresses.push_back(*prefix);
        }
    } else if (key == "dns") {
        for (std::string_view entry : splitList(value)) {
            if (auto address = IpAddress::parse(entry))
                iface.dns.push_back(*address);
            else
                iface.dnsSearch.emplace_back(entry);
        }
    } else if (key == "mtu") {
        long mtu = 0;
        // The sign is accepted while reading, but the range then refuses negative numbers, so a
        // stored MTU is never 0, the mark for "not given".
        if (!parseSigned(value, mtu) || mtu < 576 || mtu > 9000)
            return "MTU " + quoteValue(value) + " ungültig (576–9000)";
        iface.mtu = static_cast<int>(mtu);
    } else if (key == "listenport") {
        unsigned long port = 0;
        // 0 is accepted and equals leaving the key out: Config::uapi then writes no listen_port
        // line.
        if (!parseUnsigned(value, 65535, port))
            return "ListenPort " + quoteValue(value) + " ungültig";
        iface.listenPort = static_cast<int>(port);
    } else if (ignoredInterfaceKeys.contains(key)) {
        // Known keys without effect here lead to a warning, and parsing goes on; unknown ones
        // below end it.
        config_.warnings.push_back("Zeile " + std::to_string(line) + ": " + quote(key) + " wird ignoriert");
    } else {
        return unknownKey(key, "[Interface]");
    }
    return {};
}

std::string ConfigParser::peerKey(const std::string& key, std::string_view value)
{
    Peer& peer = config_.peers.back();
    if (key == "publickey") {
        KeyResult k = parseKey(value);
        if (!k.key)
            return "PublicKey: " + k.error;
        peer.publicKey = *k.key;
    } else if (key == "presharedkey") {
        KeyResult k = parseKey(value);
        if (!k.key)
            return "PresharedKey: " + k.error;
        peer.presharedKey = *k.key;
        // Config::uapi writes the preshared key only when this flag is set.
        peer.hasPresharedKey = true;
    } else if (key == "allowedips") {
        for (std::string_view entry : splitList(value)) {
            auto prefix = parsePrefix(entry, false);
            if (!prefix)
                return "AllowedIPs " + quoteValue(entry) + " ungültig";
            peer.allowedIps.push_back(*prefix);
        }
    } else if (key == "endpoint") {
        return parseEndpoint(value, peer);
    } else if (key == "persistentkeepalive") {
        unsigned long seconds = 0;
        // "off" in upper or lower case means the same as 0.
        if (toLower(value) == "off")
            seconds = 0;
        else if (!parseUnsigned(value, 65535, seconds))
            return "PersistentKeepalive " + quoteValue(value) + " ungültig (0–65535 oder off)";
        peer.persistentKeepalive = static_cast<int>(seconds);
    } else {
        return unknownKey(key, "[Peer]");
    }
    return {};
}

std::optional<ParseError> ConfigParser::finalChecks() const
{
    if (!sawInterface_)
        return ParseError{0, "[Interface]-Abschnitt fehlt"};
    if (config_.interface.privateKey.isZero())
        return ParseError{0, "PrivateKey fehlt in [Interface]"};
    if (config_.interface.addresses.empty())
        return ParseError{0, "Address fehlt in [Interface] (ohne Tunnel-IP lässt sich kein Netzwerkstack "
                             "aufbauen)"};
    if (config_.peers.empty())
        return ParseError{0, "kein [Peer]-Abschnitt"};
    for (std::size_t i = 0; i < config_.peers.size(); ++i) {
        const Peer& peer = config_.peers[i];
        // A missing key has no line of its own, so the error points to the peer's header.
        const int line = peerLines_[i];
        if (peer.publicKey.isZero())
            return ParseError{line, "PublicKey fehlt in [Peer]"};
        // Compares with earlier peers only, so each pair is checked once and the later of two
        // equal peers is reported.
        for (std::size_t j = 0; j < i; ++j)
            if (config_.peers[j].publicKey == peer.publicKey)
                return ParseError{line, "PublicKey doppelt"};
        if (peer.allowedIps.empty())
            return ParseError{line, "AllowedIPs fehlt in [Peer]"};
        // An empty host means that no Endpoint line was given, as parseEndpoint refuses values
        // without a host.
        if (peer.endpointHost.empty())
            return ParseError{line, "Endpoint fehlt in [Peer] (Client braucht Ziel)"};
    }
    return std::nullopt;
}

} // namespace

// Each call uses a fresh parser, so nothing carries over from one text to the next.
ParseResult parseConfig(std::string_view text)
{
    return ConfigParser().run(text);
}

} // namespace wg
