/*
 * Pins down two small value types: the errors a console request can end in, and the result wrapper
 * that holds either a value or such an error. Errors come from named factory functions, and a
 * payload such as a status code or a transport text must reach the German message, the accessors
 * and the comparison. Messages are compared exactly, so rewording one means changing the table
 * here as well.
 */
#include "DurududOzo/ProtectError.h"
#include "DurududOzo/ProtectResult.h"

#include <gtest/gtest.h>

TEST(ProtectError, GermanDescriptions)
{
    const std::pair<ProtectError, QString> cases[] = {
        {ProtectError::http(404), QStringLiteral("Die Konsole antwortete mit Fehler 404.")},
        {ProtectError::unreachable(QStringLiteral("Verbindung beendet")),
         QStringLiteral("Die Konsole ist nicht erreichbar (Verbindung beendet).")},
        // A transport text that looks like a placeholder stays as it is.
        {ProtectError::unreachable(QStringLiteral("%1 %2")),
         QStringLiteral("Die Konsole ist nicht erreichbar (%1 %2).")},
        {ProtectError::invalidHost(), QStringLiteral("Die Adresse der Konsole ist ungültig.")},
        {ProtectError::unauthorized(), QStringLiteral("Der API-Schlüssel wurde abgelehnt.")},
        {ProtectError::certificateChanged(),
         QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen.")},
        {ProtectError::decoding(), QStringLiteral("Die Antwort der Konsole war unerwartet.")},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
    }
}

TEST(ProtectError, EqualityComparesPayloads)
{
    // Two errors of the same kind still differ when their payloads do.
    EXPECT_NE(ProtectError::http(404), ProtectError::http(500));
    EXPECT_EQ(ProtectError::http(404), ProtectError::http(404));
    EXPECT_EQ(ProtectError::unauthorized(), ProtectError::unauthorized());
    EXPECT_NE(ProtectError::unreachable(QStringLiteral("a")), ProtectError::unreachable(QStringLiteral("b")));
    EXPECT_NE(ProtectError::unauthorized(), ProtectError::decoding());
    EXPECT_EQ(ProtectError::http(404).statusCode(), 404);
    EXPECT_EQ(ProtectError::unreachable(QStringLiteral("x")).detail(), QStringLiteral("x"));
}

TEST(ProtectResult, HoldsValueOrError)
{
    const ProtectResult<int> good(7);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 7);

    const ProtectResult<int> bad(ProtectError::http(500));
    // The result is tested directly as a condition here, false for an error. ASSERT leaves the
    // test on failure, so error() is read only from a failed result.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), ProtectError::http(500));
    EXPECT_NE(good, bad);
}
