/*
 * Supplies the voice states with what they need from the application container: recorder or player
 * factories, a temporary directory and the network side. Each element collects these in a
 * dependencies struct and passes it to attach() of its base class. Objects that may go away first
 * are held in QPointer by the callbacks.
 */
#include "features/chat/ui/voice_elements.h"

#include "app/app_container.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/voice_audio_downloader.h"
#include "platform/path_provider.h"
#include "shared/server_origin.h"

namespace lv {

void VoiceInputStateElement::setAgentId(const QString& id)
{
    if (id == m_agentId)
        return;
    m_agentId = id;
    emit agentIdChanged();
    // Before completion the id is only stored; componentComplete() then attaches with it.
    if (m_complete)
        attachToContainer();
}

void VoiceInputStateElement::componentComplete()
{
    m_complete = true;
    attachToContainer();
}

void VoiceInputStateElement::attachToContainer()
{
    AppContainer* container = containerOf(this);
    // Attaching happens once, so the message signals below are not connected twice.
    if (!container || m_agentId.isEmpty() || isAttached())
        return;
    VoiceInputDependencies deps;
    deps.recorderFactory = container->audioRecorderFactory();
    QPointer<ChatNotifier> chat = container->chat(m_agentId);
    deps.sendVoice = [chat](QString path) -> QCoro::Task<> {
        // The conversation can be destroyed between attaching and sending; throwing makes the send
        // fail instead of using a dead object.
        if (!chat)
            throw std::runtime_error("会话已关闭");
        co_await chat->sendVoiceMessage(std::move(path));
    };
    deps.tempDir = [] { return PathProvider::instance().temporaryDir(); };
    attach(std::move(deps));
    connect(this, &VoiceInputState::message, container->messages(), &ShortMessages::show);
    connect(this, &VoiceInputState::errorMessage, container->messages(), &ShortMessages::showError);
}

void VoiceBubbleStateElement::componentComplete()
{
    AppContainer* container = containerOf(this);
    if (!container)
        return;
    ServerOrigin* origin = container->serverOrigin();
    // Parented to this element, so the raw pointer captured by deps.download lives as long as the
    // element.
    auto* downloader = new VoiceAudioDownloader(
        container->httpOverrides(), [origin = QPointer<ServerOrigin>(origin)] { return origin ? origin->host() : QString(); },
        this);
    VoiceBubbleDependencies deps;
    deps.origin = [origin = QPointer<ServerOrigin>(origin)] { return origin ? origin->url() : QString(); };
    deps.download = [downloader](QUrl url, QString path) { return downloader->download(std::move(url), std::move(path)); };
    deps.playerFactory = container->audioPlayerFactory();
    deps.tempDir = [] { return PathProvider::instance().temporaryDir(); };
    deps.coordinator = container->voicePlayback();
    attach(std::move(deps));
}

} // namespace lv
