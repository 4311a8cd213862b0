"""Kill the service: the open chat says the link is down (and no longer "在线"); restart it on
the same port and data: the chat catches up on what was said meanwhile and says it is back."""
import time

import lvwindow as lv

AGENT = "代码专家"
AGENT_ID = "demo-agent-coder"


def header_text(s):
    title = s.get("label", AGENT)
    # The header: the title's parent column (title and status line).
    parent = title.parent
    return s.screen_text(parent) if parent is not None else title.name


def road(s):
    s.start_service()
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())
    lv.open_chat(s, AGENT)
    s.wait(lambda: "在线" in header_text(s), 15, "the header to say 在线")

    s.service.kill()
    t = time.monotonic()
    s.wait(lambda: "连接已断开" in header_text(s), 30, "the header to say the link is down")
    lv.log("link down shown after %.1f s" % (time.monotonic() - t))
    if "在线" in header_text(s):
        s.soft_fail("the header still says 在线 with the link down: %r" % header_text(s))

    # Back on the same port and data; the agent speaks before the client is back.
    s.service.start(s.service.port)
    s.service.admin("POST", "/admin/agents/%s/messages" % AGENT_ID, {"content": "断线期间的消息 omega"})
    t = time.monotonic()
    s.wait_text("断线期间的消息 omega", timeout=45)
    lv.log("caught up after %.1f s" % (time.monotonic() - t))
    s.wait(lambda: "已重新连接" in header_text(s) or s.shows("已重新连接"), 10, "the chat to say it is back")
    s.wait(lambda: "在线" in header_text(s), 20, "the header to say 在线 again")


lv.run("link", road)
