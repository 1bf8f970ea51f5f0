#pragma once

#include <QString>

#include <utility>

// The one error type of talkback, announcement playback, microphone access
// and sound import. The description is the German text the user sees.
class TalkbackError {
public:
    enum class Kind {
        unsupportedCodec, // text: the codec name
        unsupportedSampleRate, // number: the rate in Hz
        invalidAddress, // text: what the camera named
        encoder, // number: the encoder's status code
        network, // text: what went wrong
        audioFile, // text: what went wrong
        notConnected,
        microphoneDenied,
        microphoneUnavailable,
        fileTooLong,
    };

    static TalkbackError unsupportedCodec(QString name) { return {Kind::unsupportedCodec, std::move(name)}; }
    static TalkbackError unsupportedSampleRate(qint64 rate) { return {Kind::unsupportedSampleRate, {}, rate}; }
    static TalkbackError invalidAddress(QString text) { return {Kind::invalidAddress, std::move(text)}; }
    static TalkbackError encoder(qint32 status) { return {Kind::encoder, {}, status}; }
    static TalkbackError network(QString text) { return {Kind::network, std::move(text)}; }
    static TalkbackError audioFile(QString text) { return {Kind::audioFile, std::move(text)}; }
    static TalkbackError notConnected() { return {Kind::notConnected}; }
    static TalkbackError microphoneDenied() { return {Kind::microphoneDenied}; }
    static TalkbackError microphoneUnavailable() { return {Kind::microphoneUnavailable}; }
    static TalkbackError fileTooLong() { return {Kind::fileTooLong}; }

    Kind kind() const { return m_kind; }
    // The text payload; empty for the kinds without one.
    const QString& text() const { return m_text; }
    // The rate of `unsupportedSampleRate`, the status of `encoder`; else 0.
    qint64 number() const { return m_number; }

    QString errorDescription() const;

    bool operator==(const TalkbackError&) const = default;

private:
    TalkbackError(Kind kind, QString text = {}, qint64 number = 0)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_number(number)
    {
    }

    Kind m_kind;
    QString m_text;
    qint64 m_number;
};
