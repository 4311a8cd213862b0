/*
 * Drives one open conversation: signals from the chat, agent list, agent status, hub and
 * notifications become a body name, a status line and requests to the view, and the user's actions
 * go back to those services. attach() builds a source model with the screen's rows on top and
 * connects the signals that later lead to refreshBody, refreshStatus, maybeLoadMore and
 * pursueFocus. Calls made before it mostly return early, though a name or a focus message set
 * earlier is kept and picked up at its end. Asynchronous work runs in coroutines that hold
 * QPointers, so a closed screen is noticed after a wait.
 */
#include "features/chat/services/chat_screen_state.h"

#include "features/agents/providers/agent_folder.h"
#include "features/agents/providers/agents_provider.h"
#include "features/chat/models/choice_question.h"
#include "features/chat/providers/chat_messages_model.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/chat_screen_model.h"
#include "features/chat/services/choice_card_state.h"
#include "providers/agent_status_provider.h"
#include "services/attachment_actions.h"
#include "services/attachment_download_registry.h"
#include "services/download_layout.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "services/user_error_text.h"
#include "shared/clock.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace lv {

namespace {

QString errorOf(const std::exception& e)
{
    return userErrorText(e);
}

} // namespace

ChatScreenState::ChatScreenState(QObject* parent) : QObject(parent) {}

// The active chat is cleared only while it still names this agent. If a screen for another agent
// has registered itself before this one is destroyed, its entry stays.
ChatScreenState::~ChatScreenState()
{
    if (m_deps.notifications && m_deps.notifications->activeChatAgentId() == m_agentId)
        m_deps.notifications->setActiveChatAgentId(std::nullopt);
}

// Called once, with a chat; the assert checks both. The order matters: the dependencies and models
// come first, then the connections, and the signals to the view last, so that a slot reading this
// object finds it complete.
void ChatScreenState::attach(const QString& agentId, ChatScreenDependencies deps)
{
    Q_ASSERT(deps.chat && !m_chat);
    m_agentId = agentId;
    m_deps = std::move(deps);
    m_chat = m_deps.chat;
    // This and the openUrl fallback below make both functions callable without a check later on.
    // recallMessage and editMessage get no fallback, so their callers test them first.
    if (!m_deps.copyText)
        m_deps.copyText = [](const QString& text) {
            if (auto* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
    if (!m_deps.openUrl)
        m_deps.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Rows of m_source are used as indexes into the chat's store, while the view and pursueFocus
    // work with rows of m_rows. The two numberings must not be mixed.
    m_source = new ChatMessagesModel(m_chat, this);
    m_rows = new ChatScreenModel(this);
    m_rows->setSourceModel(m_source);
    // Taken before stateChanged is connected: a conversation that already has its data then counts
    // as shown, and its next state change does not ask for a jump to the bottom.
    m_hadList = m_chat->state().hasData();
    connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this, &ChatScreenState::onRowsAboutToBeInserted);
    // Slots of one signal run in the order they were connected, so onRowsInserted has handled the
    // new rows before refreshBody switches the empty state to the list.
    connect(m_source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
    connect(m_source, &QAbstractItemModel::modelReset, this, &ChatScreenState::onReset);
    // Live rows change the list without a new loading state: the first message of a new
    // conversation, or clearing it, turns the empty state into the list and back.
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &ChatScreenState::refreshBody);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, &ChatScreenState::refreshBody);
    connect(m_source, &QAbstractItemModel::modelReset, this, &ChatScreenState::refreshBody);
    connect(m_chat, &ChatNotifier::stateChanged, this, [this] {
        const bool hadList = m_hadList;
        // The scroll request below fires on the step from no data to data, not on later changes of
        // a list that is already there.
        m_hadList = m_chat->state().hasData();
        if (m_hadList && !hadList)
            emit scrollToBottomRequested(false);
        // Recording the body here keeps a following refreshBody from announcing the same value
        // again.
        m_shownBody = body();
        emit bodyChanged();
        pursueFocus();
    });
    // A finished page may leave the user still near the top, or the sought message still not
    // loaded, so both paging routines get another turn here.
    connect(m_chat, &ChatNotifier::statusChanged, this, [this] {
        refreshStatus();
        maybeLoadMore();
        pursueFocus();
    });
    if (m_deps.agents) {
        connect(m_deps.agents, &AgentsNotifier::stateChanged, this, &ChatScreenState::refreshStatus);
        // Opened straight from a link (no agent list seen yet): the status needs the list.
        if (m_deps.agents->state().isLoading())
            m_deps.agents->load();
    }
    if (m_deps.agentStatus)
        connect(m_deps.agentStatus, &AgentStatusNotifier::stateChanged, this, &ChatScreenState::refreshStatus);
    if (m_deps.hub) {
        Clock& clock = Clock::instance();
        // Both timers must exist before onLinkChanged can run, since it uses them unchecked; the
        // call for a hub that is already down therefore comes last in this block.
        m_linkGrace = clock.createTimer(this);
        m_linkGrace->setSingleShot(true);
        connect(m_linkGrace, &Timer::timeout, this, [this] { setLinkState(chatscreen::LinkState::Down); });
        m_linkBack = clock.createTimer(this);
        m_linkBack->setSingleShot(true);
        connect(m_linkBack, &Timer::timeout, this, [this] { setLinkState(chatscreen::LinkState::Up); });
        connect(m_deps.hub, &SignalRService::connectionStateChanged, this, &ChatScreenState::onLinkChanged);
        if (!m_deps.hub->isConnected())
            onLinkChanged(false);
    }
    if (m_deps.notifications) {
        m_deps.notifications->setActiveChatAgentId(agentId);
        // Back to the window with the conversation open: what arrived meanwhile is read now.
        connect(m_deps.notifications, &NotificationService::viewingChanged, this, [this] {
            if (m_deps.notifications->isViewingChat(m_agentId))
                markReadSoon();
        });
    }
    // The route's name settles the agent's folder when the list has not told it yet.
    if (m_name != QLatin1String("Agent"))
        noteRouteAgentName(m_deps.agents, agentId, m_name);
    refreshStatus();
    emit attached();
    m_shownBody = body();
    emit bodyChanged();
    pursueFocus();
}

// Emits only when the name of the body changes: the first message turns "empty" into "list", while
// a second one finds "list" again and stays silent.
void ChatScreenState::refreshBody()
{
    const QString now = body();
    if (now == m_shownBody)
        return;
    m_shownBody = now;
    emit bodyChanged();
}

// May be called before attach(). The name is then just kept, and attach() passes it on to the
// agent list's folder lookup itself.
void ChatScreenState::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_chat)
        noteRouteAgentName(m_deps.agents, m_agentId, name);
    refreshStatus();
    emit attached();
}

QAbstractItemModel* ChatScreenState::messagesModel() const
{
    return m_rows;
}

// Before attach() the answer is "loading". The value is read last, once loading and error have
// been ruled out.
QString ChatScreenState::body() const
{
    if (!m_chat)
        return QStringLiteral("loading");
    const auto& s = m_chat->state();
    if (s.isLoading())
        return QStringLiteral("loading");
    if (s.hasError())
        return QStringLiteral("error");
    return s.value().isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString ChatScreenState::errorText() const
{
    return m_chat && m_chat->state().hasError() ? QStringLiteral("加载失败: ") + m_chat->state().errorText() : QString();
}

bool ChatScreenState::loadingMore() const
{
    return m_chat && m_chat->isLoadingMore();
}

QString ChatScreenState::toolCallText() const
{
    if (!m_chat || !m_chat->currentToolCall())
        return QString();
    return m_chat->currentToolCall()->label() + QStringLiteral("...");
}

// Rebuilds the status fields from the current sources on each call, so any signal may trigger it
// and nothing stale survives, such as the avatar of an agent that left the list. Later steps
// override earlier ones: a link line replaces whatever the agent's status produced. With no status
// text the line is empty even if a running label exists, but the label is still kept for
// notifyIfAgentBusy.
void ChatScreenState::refreshStatus()
{
    const QList<AgentModel>* agents = m_deps.agents ? m_deps.agents->state().valueOrNull() : nullptr;
    m_statusText = chatscreen::agentStatusText(agents, m_agentId).value_or(QString());
    m_avatarBase64.clear();
    if (agents)
        for (const AgentModel& a : *agents)
            if (a.id == m_agentId)
                m_avatarBase64 = a.avatarBase64.value_or(QString());
    m_runningLabel.clear();
    if (m_deps.agentStatus) {
        const auto running = chatscreen::activeRunningStatus(m_deps.agentStatus->state().values(), m_agentId);
        if (running)
            m_runningLabel = chatscreen::runningStatusLabel(*running);
    }
    const bool typing = m_chat && m_chat->isTyping();
    // Without a status text there is no status line at all (the name stands alone).
    m_line = m_statusText.isEmpty() ? chatscreen::StatusLine{}
                                    : chatscreen::statusLine(typing, m_name, m_statusText, m_runningLabel);
    if (const auto link = chatscreen::linkStatusLine(m_link))
        m_line = *link;
    emit statusChanged();
}

QString ChatScreenState::linkStateName() const
{
    switch (m_link) {
    case chatscreen::LinkState::Up:
        return QStringLiteral("up");
    case chatscreen::LinkState::Down:
        return QStringLiteral("down");
    case chatscreen::LinkState::Back:
        return QStringLiteral("back");
    }
    return QString();
}

// Example with a drop at 0 ms: a return at 2000 stops the grace timer and nothing was ever shown.
// A return at 5000 finds Down, set at 3000; the header stays Down until the refresh is done, then
// shows Back for 4000 ms and goes Up.
void ChatScreenState::onLinkChanged(bool connected)
{
    // Kept for the coroutine below, which must know after its wait whether the link is still
    // there.
    m_connected = connected;
    if (!connected) {
        m_linkBack->stop();
        // Repeated reports of a lost link do not restart a running grace period, so the time
        // counts from the first one. A drop while Back is shown also starts the grace, and Back
        // stays visible until it ends.
        if (m_link != chatscreen::LinkState::Down && !m_linkGrace->isActive())
            m_linkGrace->start(chatscreen::kLinkDownGraceMs);
        return;
    }
    m_linkGrace->stop();
    // Reached with Up after a short blink, where setting Up changes nothing, or with Back, whose
    // timer the drop had stopped and which would otherwise stay.
    if (m_link != chatscreen::LinkState::Down) {
        setLinkState(chatscreen::LinkState::Up);
        return;
    }
    // The conversation catches up with what it missed; the header says so once that is done.
    [](QPointer<ChatScreenState> self, QPointer<ChatNotifier> chat) -> QCoro::Task<> {
        if (chat)
            co_await chat->refreshMessages();
        // If the link dropped again during the refresh, the state is still Down and must remain
        // so; the next reconnect runs this catch-up anew.
        if (!self || !self->m_connected)
            co_return;
        self->setLinkState(chatscreen::LinkState::Back);
        self->m_linkBack->start(chatscreen::kLinkBackShownMs);
    }(this, m_chat);
}

void ChatScreenState::setLinkState(chatscreen::LinkState state)
{
    if (state == m_link)
        return;
    m_link = state;
    refreshStatus();
}

void ChatScreenState::setBottomDistance(qreal d)
{
    // qFuzzyCompare compares relative to the smaller value, so it is of no use near zero, and zero
    // is the resting position at the bottom. Adding 1 to both sides makes a tiny difference from 0
    // count as equal.
    if (qFuzzyCompare(d + 1, m_bottomDistance + 1))
        return;
    m_bottomDistance = d;
    emit scrollChanged();
}

void ChatScreenState::setTopDistance(qreal d)
{
    if (qFuzzyCompare(d + 1, m_topDistance + 1))
        return;
    m_topDistance = d;
    emit scrollChanged();
    maybeLoadMore();
}

// Asks for one page of history when the user is near the top. It is called on scrolling and on
// chat status changes, so the check for a page already loading is what keeps requests from piling
// up.
void ChatScreenState::maybeLoadMore()
{
    if (!m_chat || m_topDistance > kNearTop || !m_chat->state().hasData() || m_chat->store().isEmpty()
        || !m_chat->hasMore() || m_chat->isLoadingMore())
        return;
    m_chat->loadMore();
}

void ChatScreenState::onRowsAboutToBeInserted()
{
    m_countBefore = m_source->rowCount();
    // An empty store leaves this unset, and then no inserted row is taken for history. The last
    // item stands for the newest, which relies on the store being ordered by time.
    m_newestBefore.reset();
    if (m_chat && !m_chat->store().isEmpty())
        m_newestBefore = m_chat->store().items().constLast().sentAt;
}

void ChatScreenState::onRowsInserted(int first, int last)
{
    // While the screen pages in history towards a message, the list stays where it is sent.
    if (m_bottomDistance < kNearBottom && m_focusId.isEmpty())
        emit scrollToBottomRequested(true);
    // Only a list that was already shown offers new questions: the first page, and a list that
    // comes out of the loading or error state, open no dialog. Older messages paged in at the
    // top are history, not new arrivals.
    if (!m_hadList || !m_chat)
        return;
    // The source model's row numbers index the store directly here.
    for (int row = first; row <= last; ++row) {
        const MessageModel& m = m_chat->store().at(row);
        if (!m.isAgent())
            continue;
        // With the newest message at 10:05, a page from 09:00 to 09:40 is skipped and a reply at
        // 10:06 goes on. A reply with exactly the same time also goes on, as the comparison is
        // strict.
        if (m_newestBefore && m.sentAt < *m_newestBefore)
            continue;
        // A reply arriving while the user looks at the conversation is read.
        if (!m.isRead && m_deps.notifications && m_deps.notifications->isViewingChat(m_agentId))
            markReadSoon();
        // The ids live as long as the screen, so a question whose row is inserted again does not
        // open its dialog a second time.
        if (m_choiceDialogShown.contains(m.id))
            continue;
        if (!chatscreen::mayBeChoice(m) || !parseChoiceQuestion(m.content))
            continue;
        m_choiceDialogShown.insert(m.id);
        // After the current frame.
        QTimer::singleShot(0, this, [this, id = m.id] { emit choiceDialogRequested(id); });
    }
}

// Starts a new search and resets its paging counters; -1 can match no store size. An empty id
// cancels a search. Because pursueFocus clears the id when it ends, the same message can be asked
// for again later.
void ChatScreenState::setFocusMessage(const QString& messageId)
{
    if (messageId == m_focusId)
        return;
    m_focusId = messageId;
    m_focusPages = 0;
    m_focusSizeAtLoad = -1;
    emit focusMessageChanged();
    pursueFocus();
}

// Takes one step of the search and returns; state and status changes of the chat call it again.
// Example: 50 messages are stored and the target is not among them, so 50 is noted and a page
// requested. At 100 the size has grown and another page follows. If the next call still finds 100,
// the search ends with a notice.
void ChatScreenState::pursueFocus()
{
    if (m_focusId.isEmpty() || !m_chat || !m_rows || !m_chat->state().hasData())
        return;
    const int row = m_rows->rowOf(m_focusId);
    if (row >= 0) {
        // The id is cleared before the signals go out, so a slot that leads back here finds no
        // search to continue. The row sent is one of m_rows, as the view expects.
        const QString id = std::exchange(m_focusId, QString());
        emit focusMessageChanged();
        emit positionRequested(row, id);
        return;
    }
    if (m_chat->isLoadingMore())
        return; // told again when the page is in
    const int size = int(m_chat->store().size());
    // No older history, or the last page brought nothing (it failed): the message is not there.
    if (!m_chat->hasMore() || (m_focusPages > 0 && size == m_focusSizeAtLoad)) {
        m_focusId.clear();
        emit focusMessageChanged();
        emit message(QStringLiteral("未找到该消息"), 2000);
        return;
    }
    // Both values are set before loadMore, because a signal emitted during that call may enter
    // this method again.
    ++m_focusPages;
    m_focusSizeAtLoad = size;
    m_chat->loadMore();
}

// Only the user's newest message is considered. If it is recalled or past the two-minute recall
// window, the answer is empty, and the search does not move on to an older one.
QString ChatScreenState::lastEditableMessageId() const
{
    if (!m_chat || !m_chat->state().hasData())
        return QString();
    const QList<MessageModel>& items = m_chat->store().items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!it->isUser())
            continue;
        const auto menu = chatscreen::messageMenuItems(*it, Clock::instance().now());
        return menu && menu->edit && menu->recall ? it->id : QString();
    }
    return QString();
}

void ChatScreenState::onReset()
{
    if (m_chat && !m_chat->store().isEmpty())
        emit scrollToBottomRequested(false);
}

void ChatScreenState::markReadSoon()
{
    if (m_markReadQueued || !m_chat)
        return;
    m_markReadQueued = true; // one call for the replies of one turn of the event loop
    QTimer::singleShot(0, this, [this] {
        // Lowered before the call, so a reply that arrives during it can queue another round.
        m_markReadQueued = false;
        if (m_chat)
            m_chat->markChatAsRead();
    });
}

void ChatScreenState::opened()
{
    if (!m_chat)
        return;
    m_chat->markChatAsRead();
    m_chat->refreshMessages();
}

// An empty map means no menu, which covers an unknown id as well as a recalled message.
QVariantMap ChatScreenState::menuFor(const QString& messageId, const QRectF& bubble, qreal screenWidth,
                                     qreal safeTop) const
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m)
        return {};
    const auto items = chatscreen::messageMenuItems(*m, Clock::instance().now());
    if (!items)
        return {};
    const auto place = chatscreen::messageMenuPlacement(bubble, screenWidth, safeTop);
    return {{QStringLiteral("left"), place.left},     {QStringLiteral("top"), place.top},
            {QStringLiteral("below"), place.below},   {QStringLiteral("save"), items->save},
            {QStringLiteral("copy"), items->copy},    {QStringLiteral("edit"), items->edit},
            {QStringLiteral("recall"), items->recall}};
}

// The text as stored; displayTextOf gives the one the bubble shows, with leaked tool markup
// removed from an agent's message.
QString ChatScreenState::contentOf(const QString& messageId) const
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    return m ? m->content : QString();
}

QString ChatScreenState::displayTextOf(const QString& messageId) const
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    return m ? chatscreen::displayText(*m) : QString();
}

void ChatScreenState::copyMessage(const QString& messageId, int durationMs)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m)
        return;
    m_deps.copyText(m->content);
    emit message(QStringLiteral("已复制"), durationMs);
}

void ChatScreenState::recallMessage(const QString& messageId)
{
    if (!m_deps.recallMessage)
        return;
    // The lambda captures nothing and gets its values as parameters, because a coroutine's frame
    // keeps copies of parameters while captures would die with the temporary lambda. Nobody awaits
    // the task, so the exception has to be handled inside.
    [](QPointer<ChatScreenState> self, auto recall, QString id) -> QCoro::Task<> {
        try {
            co_await recall(id);
        } catch (const std::exception& e) {
            if (self)
                emit self->message(QStringLiteral("撤回失败: ") + errorOf(e), 4000);
        }
    }(this, m_deps.recallMessage, messageId);
}

// True tells the dialog to close now. False keeps it open, either because the text was empty or
// because the request is under way and editFinished will report the outcome. A message that no
// longer exists closes it too.
bool ChatScreenState::submitEdit(const QString& messageId, const QString& text)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m)
        return true;
    switch (chatscreen::editOutcome(m->content, text)) {
    case chatscreen::EditOutcome::Empty:
        emit message(QStringLiteral("编辑内容不能为空"), 4000);
        return false;
    case chatscreen::EditOutcome::Unchanged:
        return true;
    case chatscreen::EditOutcome::Send:
        break;
    }
    if (!m_deps.editMessage)
        return true;
    [](QPointer<ChatScreenState> self, auto edit, QString id, QString content, int type) -> QCoro::Task<> {
        try {
            co_await edit(id, content, type);
        } catch (const std::exception& e) {
            if (self) {
                emit self->message(QStringLiteral("编辑失败: ") + errorOf(e), 4000);
                emit self->editFinished(false);
            }
            co_return;
        }
        if (self) {
            emit self->editFinished(true);
            emit self->message(QStringLiteral("消息已编辑"), 4000);
        }
    }(this, m_deps.editMessage, messageId, text.trimmed(), m->contentType);
    return false;
}

void ChatScreenState::clearChat()
{
    if (!m_chat)
        return;
    [](QPointer<ChatScreenState> self, QPointer<ChatNotifier> chat) -> QCoro::Task<> {
        if (!chat)
            co_return;
        co_await chat->clearChat();
        if (!self || !chat)
            co_return;
        // The conversation turns a failure into its error state rather than throwing.
        if (chat->state().hasError())
            emit self->message(QStringLiteral("清除失败: ") + chat->state().errorText(), 4000);
        else
            emit self->message(QStringLiteral("聊天记录已清除"), 4000);
    }(this, m_chat);
}

// Informs only; the message is sent regardless. It relies on the label from the last
// refreshStatus.
void ChatScreenState::notifyIfAgentBusy()
{
    if (!m_runningLabel.isEmpty())
        emit message(QStringLiteral("代理正在处理上一条消息，新消息将排队处理"), kBusyMs);
}

// True means the text was accepted, not that it arrived. For "  hi " the chat gets "hi", while a
// failure hands "  hi " back through sendFailed, so the input can be restored as typed.
bool ChatScreenState::sendText(const QString& text)
{
    const QString content = text.trimmed();
    if (content.isEmpty() || !m_chat)
        return false;
    notifyIfAgentBusy();
    [](QPointer<ChatScreenState> self, QPointer<ChatNotifier> chat, QString content, QString typed) -> QCoro::Task<> {
        try {
            // The task starts running at once, up to its first wait, so the chat checked by the
            // caller is still there at this point.
            co_await chat->sendMessage(content);
        } catch (const std::exception& e) {
            if (self) {
                emit self->message(QStringLiteral("发送失败: ") + errorOf(e), 4000);
                emit self->sendFailed(typed);
            }
            co_return;
        }
        if (self)
            emit self->scrollToBottomRequested(true);
    }(this, m_chat, content, text);
    return true;
}

// Unlike sendText, it sends the answer untrimmed, gives no busy notice and reports a failure by
// message alone, as there is no typed input to restore.
void ChatScreenState::sendChoiceAnswer(const QString& text)
{
    if (!m_chat)
        return;
    [](QPointer<ChatScreenState> self, QPointer<ChatNotifier> chat, QString text) -> QCoro::Task<> {
        try {
            co_await chat->sendMessage(text);
        } catch (const std::exception& e) {
            if (self)
                emit self->message(QStringLiteral("发送选择失败: ") + errorOf(e), 4000);
            co_return;
        }
        if (self)
            emit self->scrollToBottomRequested(true);
    }(this, m_chat, text);
}

ChoiceCardState* ChatScreenState::choiceCard(const QString& messageId, bool inDialog)
{
    // The same message can have two cards with separate state: for id 42 the keys are "choice-42"
    // in the bubble and "choice-dialog-42" in the dialog. Cards are children of this object and
    // are reused until it is destroyed.
    const QString key = (inDialog ? QStringLiteral("choice-dialog-") : QStringLiteral("choice-")) + messageId;
    if (ChoiceCardState* card = m_cards.value(key))
        return card;
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    auto* card = new ChoiceCardState(this);
    if (m && chatscreen::mayBeChoice(*m))
        card->setQuestionSet(parseChoiceQuestion(m->content));
    // In a set of several questions the earlier answers go out while the dialog stays open; the
    // last one closes it.
    connect(card, &ChoiceCardState::answered, this, [this, messageId, inDialog](const QString& text, bool isLast) {
        // The dialog closes first, then the answer goes out.
        if (inDialog && isLast)
            emit choiceDialogCloseRequested(messageId);
        sendChoiceAnswer(text);
    });
    if (inDialog)
        connect(card, &ChoiceCardState::skipped, this, [this, messageId] { emit choiceDialogCloseRequested(messageId); });
    m_cards.insert(key, card);
    return card;
}

// Opens one attachment by its index among the message's items. With attachment actions present the
// whole job is handed to them; otherwise the file is downloaded here and then shown.
void ChatScreenState::openAttachment(const QString& messageId, int index)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m || !m_chat)
        return;
    const QList<MediaItemModel> items = m->attachmentItems();
    if (index < 0 || index >= items.size())
        return;
    const MediaItemModel item = items.at(index);
    // True without a media list or with a list of at most one entry. The name and the stored path
    // then belong to the message itself; with three items they belong to the item at index.
    const bool single = !(m->mediaItems && m->mediaItems->size() > 1);
    const bool image = chatscreen::isImageItem(item, m->contentType);
    const QString fileName = single ? resolveAttachmentFileName(*m) : resolveMediaItemFileName(item);
    if (AttachmentActions* actions = m_deps.attachmentActions) {
        AttachmentRef ref;
        ref.messageId = messageId;
        ref.index = index;
        ref.localPath = item.localPath.value_or(QString());
        ref.fileName = fileName;
        ref.url = item.mediaUrl.value_or(QString());
        ref.folder = m_chat->cacheFolder();
        QPointer<ChatNotifier> chat(m_chat);
        // Holds the chat rather than the screen, so a download that finishes after the screen was
        // closed can still record its path.
        ref.onCompleted = [chat, messageId, index, single](const QString& path) {
            if (!chat)
                return;
            if (single)
                chat->_updateMessageLocalPath(messageId, path);
            else
                chat->_updateMediaItemLocalPath(messageId, index, path);
        };
        if (image)
            actions->openImage(std::move(ref));
        else
            actions->openFile(std::move(ref), m->content);
        return;
    }
    const QString url = resolveMediaUrl(m_deps.origin ? m_deps.origin() : QString(), item.mediaUrl.value_or(QString()));
    [](QPointer<ChatScreenState> self, QPointer<ChatNotifier> chat, QString localPath, QString fileName, int index,
       QString id, QString folder, QString url, bool single, bool image) -> QCoro::Task<> {
        auto hook = [chat, id, index, single](const QString& path) {
            if (!chat)
                return;
            if (single)
                chat->_updateMessageLocalPath(id, path);
            else
                chat->_updateMediaItemLocalPath(id, index, path);
        };
        const auto path = co_await chat->downloads()->ensureDownloaded(
            localPath, fileName, index, id, folder, url, hook);
        // The path has been handed to the hook, which checks the chat on its own, so only the
        // screen needs checking before anything is shown.
        if (!self)
            co_return;
        if (!path) {
            emit self->message(QStringLiteral("下载失败，请重试"), 4000);
            co_return;
        }
        if (image)
            emit self->imageViewerRequested(QUrl::fromLocalFile(*path).toString());
        else
            self->m_deps.openUrl(QUrl::fromLocalFile(*path));
    }(this, m_chat, item.localPath.value_or(QString()), fileName, index, messageId, m_chat->cacheFolder(), url,
      single, image);
}

namespace {

// The message's own attachment (index 0) as the attachment actions see it.
AttachmentRef ownAttachmentRef(const MessageModel& m, ChatNotifier* chatNotifier)
{
    // Built from the message's own path and address, not from its media list, which is why the
    // completion hook updates the message and not an item.
    AttachmentRef ref;
    ref.messageId = m.id;
    ref.index = 0;
    ref.localPath = m.localPath.value_or(QString());
    ref.fileName = resolveAttachmentFileName(m);
    ref.url = m.mediaUrl.value_or(QString());
    ref.folder = chatNotifier->cacheFolder();
    QPointer<ChatNotifier> chat(chatNotifier);
    const QString id = m.id;
    ref.onCompleted = [chat, id](const QString& path) {
        if (chat)
            chat->_updateMessageLocalPath(id, path);
    };
    return ref;
}

} // namespace

void ChatScreenState::saveAttachment(const QString& messageId)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m || !m_chat || !m_deps.attachmentActions)
        return;
    const QString name = AttachmentActions::saveNameFor(m->content, m->mediaUrl.value_or(QString()),
                                                        QDateTime::currentMSecsSinceEpoch());
    m_deps.attachmentActions->saveToDownloads(ownAttachmentRef(*m, m_chat), name);
}

void ChatScreenState::saveAttachmentAs(const QString& messageId)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m || !m_chat || !m_deps.attachmentActions)
        return;
    // The suggested name starts from the resolved file name, while saveAttachment starts from the
    // message's content.
    const QString name = AttachmentActions::saveNameFor(resolveAttachmentFileName(*m), m->mediaUrl.value_or(QString()),
                                                        QDateTime::currentMSecsSinceEpoch());
    m_deps.attachmentActions->saveAs(ownAttachmentRef(*m, m_chat), name);
}

void ChatScreenState::copyAttachment(const QString& messageId)
{
    const auto m = m_rows ? m_rows->messageById(messageId) : std::nullopt;
    if (!m || !m_chat || !m_deps.attachmentActions)
        return;
    m_deps.attachmentActions->copyToClipboard(ownAttachmentRef(*m, m_chat), m->contentType == 2);
}

void ChatScreenState::openLink(const QString& url)
{
    // Strict parsing refuses a malformed address, such as one with a raw space, where the tolerant
    // mode would try to repair it. A refused address is dropped without a notice.
    const QUrl u(url, QUrl::StrictMode);
    if (url.isEmpty() || !u.isValid())
        return;
    m_deps.openUrl(u);
}

} // namespace lv
