#pragma once

#include "Models/ActionIcon.h"
#include "Models/RawValueTable.h"

#include "AppCore/UuidText.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class JsonWriter;

// One popup button: an HTTP request, an announcement played through the
// camera, or both.
struct CameraAction {
    enum class Method { get, post };
    // Raw values "GET" and "POST".
    class Methods;

    QUuid id = UuidText::random();
    QString title;
    QString url;
    Method method = Method::post;
    // A secret: kept in the keychain, written to JSON only for an export.
    QString bearerToken;
    ActionIcon icon = ActionIcon::bolt;
    bool confirmBeforeRun = false;
    std::optional<QUuid> soundId;

    // The trimmed address as an http or https URL with a host; nothing when
    // the address is unusable.
    std::optional<QUrl> requestURL() const;
    // Whether the button can be shown and used: a title, and a usable
    // address or, without one, a sound.
    bool isConfigured() const;

    // Any JSON object decodes, each field falling back on its own default;
    // only a non-object fails.
    static std::optional<CameraAction> fromJson(const QJsonValue& value);
    // The bearer token is written only when `includeToken` is set and the
    // token is not empty.
    void write(JsonWriter& writer, bool includeToken) const;

    bool operator==(const CameraAction&) const = default;
};

class CameraAction::Methods : public RawValues<CameraAction::Methods, CameraAction::Method> {
public:
    static constexpr RawValueTable<Method, 2> table{{{
        {Method::get, u"GET"},
        {Method::post, u"POST"},
    }}};
    static constexpr auto allCases = table.allCases();
};

size_t qHash(CameraAction::Method method, size_t seed = 0) noexcept;
