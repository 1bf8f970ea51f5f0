#include "DurududOzo/ConsoleProbe.h"

#include "AppCore/JsonRead.h"
#include "DurududOzo/AcceptAnyCertificate.h"
#include "DurududOzo/ConsoleNetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTimer>

static QUrl probeUrl(const QString& ip, quint16 port, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(ip, QUrl::StrictMode);
    if (port != 443) {
        url.setPort(port);
    }
    url.setPath(path);
    return url;
}

static std::optional<int> httpStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return std::nullopt;
    }
    return status.toInt();
}

void ConsoleProbe::probe(const DiscoveredConsole& candidate, QObject* context, Callback done,
                         const ProbeOptions& options)
{
    QNetworkAccessManager* manager = ConsoleNetwork::makeManager(context, options.timeoutMs);
    AcceptAnyCertificate::install(manager);
    auto finish = [manager, done = std::move(done)](std::optional<DiscoveredConsole> result) {
        manager->deleteLater();
        done(std::move(result));
    };

    const QUrl systemUrl = probeUrl(candidate.ip, options.port, QStringLiteral("/api/system"));
    if (!systemUrl.isValid() || systemUrl.host().isEmpty()) {
        QTimer::singleShot(0, manager, [finish] { finish(std::nullopt); });
        return;
    }
    QNetworkReply* reply = manager->get(ConsoleNetwork::request(systemUrl));
    QObject::connect(reply, &QNetworkReply::finished, manager, [=] {
        reply->deleteLater();
        const std::optional<int> status = httpStatus(reply);
        if (status == 200) {
            finish(parse(reply->readAll(), candidate));
            return;
        }
        if (status != 401 && status != 403) {
            finish(std::nullopt);
            return;
        }
        // A console that wants a login for its system page still shows
        // itself: its API refuses a keyless request with 401.
        const QUrl metaUrl =
            probeUrl(candidate.ip, options.port, QStringLiteral("/proxy/protect/integration/v1/meta/info"));
        QNetworkReply* metaReply = manager->get(ConsoleNetwork::request(metaUrl));
        QObject::connect(metaReply, &QNetworkReply::finished, manager, [=] {
            metaReply->deleteLater();
            finish(httpStatus(metaReply) == 401 ? std::optional(candidate) : std::nullopt);
        });
    });
}

std::optional<DiscoveredConsole> ConsoleProbe::parse(QByteArrayView data, const DiscoveredConsole& candidate)
{
    const std::optional<QJsonObject> object = JsonRead::parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    const JsonField<QString> name = JsonRead::string(*object, u"name");
    const JsonField<QString> mac = JsonRead::string(*object, u"mac");
    const JsonField<QJsonObject> hardware = JsonRead::object(*object, u"hardware");
    if (name.isWrongType() || mac.isWrongType() || hardware.isWrongType()) {
        return std::nullopt;
    }
    const JsonField<QString> shortname = JsonRead::string(hardware.value, u"shortname");
    if (shortname.isWrongType() || !shortname.isPresent() || shortname.value.isEmpty()) {
        return std::nullopt;
    }

    DiscoveredConsole console{candidate.ip, candidate.mac, {}, {}};
    if (!console.mac && mac.isPresent()) {
        console.mac = formatMAC(mac.value);
    }
    if (name.isPresent() && !name.value.isEmpty()) {
        console.hostname = name.value;
        console.model = name.value + QStringLiteral(" (") + shortname.value + QLatin1Char(')');
    } else {
        console.hostname = candidate.hostname;
        console.model = shortname.value;
    }
    return console;
}

QString ConsoleProbe::formatMAC(const QString& text)
{
    const QString lower = text.toLower();
    QString digits;
    for (QChar c : lower) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) {
            digits.append(c);
        }
    }
    if (digits.size() != 12) {
        return lower;
    }
    QStringList pairs;
    for (qsizetype i = 0; i < 12; i += 2) {
        pairs << digits.mid(i, 2);
    }
    return pairs.join(QLatin1Char(':'));
}
