"""With the chat open and the window active, the agent's replies are read: the unread count in the
list and in the tray does not rise. With the chat not shown, a reply does count (the control)."""
import re
import time

import lvwindow as lv

AGENT = "代码专家"
AGENT_ID = "demo-agent-coder"


def unread_of_card(s, name):
    card = s.get("push button", name, timeout=15)
    m = re.search(r"(\d+) 条未读消息", card.description or "")
    return int(m.group(1)) if m else 0


def tray_count(s):
    tip = s.tray.tooltip() or ""
    m = re.search(r"(\d+) 条未读消息", tip)
    return int(m.group(1)) if m else 0


def road(s):
    s.start_service()
    s.start_tray_host()
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())
    s.wait(lambda: s.tray.items, 15, "the tray icon at the desktop's tray host")

    # Opening the conversation reads what was waiting in it.
    lv.open_chat(s, AGENT)
    s.wait_text("空指针解引用", timeout=15)
    time.sleep(1.0)
    s.focus_window()
    before = s.wait(lambda: (tray_count(s),), 10, "the tray's tool tip")[0]
    lv.log("tray before: %r" % s.tray.tooltip())

    # The agent speaks twice while the user looks at the conversation.
    for i, word in enumerate(("第一条实时回复 alpha", "第二条实时回复 beta")):
        s.service.admin("POST", "/admin/agents/%s/messages" % AGENT_ID, {"content": word})
        s.wait_text(word, timeout=10)
    time.sleep(1.5)  # the count would be raised by now (UnreadCountChanged arrives with the message)
    after = tray_count(s)
    lv.log("tray after: %r" % s.tray.tooltip())
    if after != before:
        s.soft_fail("the tray's unread count rose from %d to %d for replies read on screen" % (before, after))

    # Back in the list: the open conversation's replies are not counted.
    s.press("push button", "返回")
    n = s.wait(lambda: (unread_of_card(s, AGENT),), 10, "the agent's card")[0]
    if n != 0:
        raise lv.RoadFailure("the list counts %d unread for replies read on screen" % n)

    # The control: a reply while the conversation is not shown does count, in the list and the tray.
    s.service.admin("POST", "/admin/agents/%s/messages" % AGENT_ID, {"content": "列表里收到的回复 gamma"})
    s.wait(lambda: unread_of_card(s, AGENT) == 1, 10, "the card to count 1 unread message")
    s.wait(lambda: tray_count(s) == before + 1, 10, "the tray to count one more unread message")


lv.run("unread", road)
