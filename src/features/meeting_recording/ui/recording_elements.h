#pragma once
// The recording screens' holders as QML elements: each takes the shared recorder, library, REST
// client and agents from the application container when the engine creates it, and forwards its
// short messages to the window's.

#include "features/meeting_recording/providers/recording_library_screen_state.h"
#include "features/meeting_recording/providers/recording_screen_state.h"
#include "features/meeting_recording/providers/recording_send_screen_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>
#include <memory>

namespace lv {

class FileManager;

class RecordingLibraryScreenStateElement : public lv::RecordingLibraryScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(RecordingLibraryScreenState)
public:
    explicit RecordingLibraryScreenStateElement(QObject* parent = nullptr);
    ~RecordingLibraryScreenStateElement() override;
    void classBegin() override;
    void componentComplete() override {}

private:
    std::unique_ptr<FileManager> m_fileManager;
};

class RecordingScreenStateElement : public lv::RecordingScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(RecordingScreenState)
public:
    explicit RecordingScreenStateElement(QObject* parent = nullptr) : RecordingScreenState(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class RecordingSendScreenStateElement : public lv::RecordingSendScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(RecordingSendScreenState)
public:
    explicit RecordingSendScreenStateElement(QObject* parent = nullptr) : RecordingSendScreenState(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

struct RecordingCardsModelType {
    Q_GADGET
    QML_FOREIGN(lv::RecordingCardsModel)
    QML_NAMED_ELEMENT(RecordingCardsModel)
    QML_UNCREATABLE("The cards belong to the library screen.")
};

} // namespace lv
