// The Japanese sentences of a sound device that could not be opened.
#include "mainwindow/DeviceNoticeText.h"

#include "audio/DeviceFactory.h"

namespace svk {

namespace {
// Picks the line on what to check by platform at compile time. It ends in a newline, so the text
// that follows starts on its own line.
QString whatToCheck() {
#ifdef _WIN32
    return QStringLiteral(
        "スピーカーやヘッドホンがつながっているか、"
        "Windows のサウンド設定で出力デバイスが選ばれているかを確かめてください。\n");
#else
    return QStringLiteral("スピーカーやヘッドホンがつながっているか、サウンドサーバー"
                          "（PulseAudio または PipeWire）が動いているかを確かめてください。\n");
#endif
}
} // namespace

// The technical line comes from `deviceFailureDetail` as a std::string, which `fromStdString`
// reads as UTF-8.
QString silentDeviceNoticeText(DeviceResult code) {
    return QStringLiteral("音声デバイスを開けませんでした。\n") + whatToCheck() +
           QStringLiteral("レッスンは音声なしでそのまま続けられます。"
                          "音声が使えるようになると自動でつながります"
                          "（「File」→「音声を再接続」でもつなぎ直せます）。\n\n") +
           QString::fromStdString(deviceFailureDetail(code));
}

QString noSoundMarkText() {
    return QStringLiteral("音声なし");
}

// Has the same shape as the notice, but briefer, for use as a tooltip on the 「音声なし」 mark.
QString noSoundMarkTip(DeviceResult code) {
    return QStringLiteral("音声が出ていません。\n") + whatToCheck() +
           QStringLiteral("つながると自動で音声が戻ります。\n\n") +
           QString::fromStdString(deviceFailureDetail(code));
}

} // namespace svk
