"""First start: register, sign in, pair an agent with the service's code, and the first chat.

The own message and the agent's reply must appear in the open conversation without leaving it
(a new agent's first conversation used to stay on its empty state until reopened)."""
import time

import lvwindow as lv


def road(s):
    s.start_service()
    s.start_client()

    # First start: the sign-in screen; go to registration.
    s.get(lv.FIELD, "用户名", timeout=20)
    s.press(None, "去注册")
    s.get("label", "创建账号")
    s.fill(s.get(lv.FIELD, "用户名（3-50 个字符）"), "walker01")
    s.fill(s.get(lv.FIELD, "显示名称"), "Walker")
    s.fill(s.get(lv.FIELD, "邮箱"), "walker01@example.com")
    s.fill(s.get(lv.FIELD, "密码（至少 6 个字符）"), "walk12345")
    s.fill(s.get(lv.FIELD, "确认密码"), "walk12345")
    s.press("push button", "注册")
    s.get("label", "注册成功", timeout=15)
    s.press("push button", "我知道了")
    s.gone("label", "注册成功")

    # Registration signs in; where it leads to the sign-in screen instead, sign in there.
    time.sleep(1)
    if s.find(lv.FIELD, "用户名") is not None:
        lv.sign_in(s, "walker01", "walk12345")

    # No agent yet: pair one with the code the agent program (here the service's log) shows.
    s.get("label", "还没有 Agent", timeout=15)
    s.press("push button", "添加设备")
    s.get("label", "连接设备")
    box = s.get(lv.FIELD, "配对码第 1 位")
    s.click(box)
    s.type(s.service.pairing_code())
    s.get("label", "代理已创建并绑定成功", timeout=15)
    s.gone("label", "连接设备", timeout=10)
    agent = "OpenClaw 代理 1"
    s.get("push button", agent, timeout=15)

    # The first conversation: empty, then the own message and the reply, without reopening.
    lv.open_chat(s, agent)
    s.wait_text("还没有消息", timeout=15)
    t_send = time.monotonic()
    lv.send_text(s, "hello, first message")
    s.wait(lambda: s.find(text="hello, first message", role=None) is not None or s.shows("hello, first message"),
           10, "the own message in the open chat")
    lv.log("own message shown after %.1f s" % (time.monotonic() - t_send))
    s.wait_text("收到了你的消息", timeout=20)
    lv.log("reply shown after %.1f s" % (time.monotonic() - t_send))
    if s.shows("还没有消息"):
        raise lv.RoadFailure("the chat still shows its empty state next to the messages")
    s.screenshot("first-chat")


lv.run("first_chat", road)
