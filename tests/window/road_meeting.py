"""A meeting: create it with two agents, nominate one, end it, and reopen it from the list."""
import re
import time

import lvwindow as lv

TOPIC = "Roadtest Q3"


def road(s):
    s.start_service()
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())

    lv.open_tab(s, "会议室")
    s.press("push button", "创建会议", timeout=15)
    s.fill(s.get(lv.FIELD, "会议主题", timeout=10), TOPIC)
    s.press(None, "主持人点名")
    for agent in ("小助手", "代码专家"):
        s.press("check box", agent)
    s.wait(lambda: s.shows("已选 2"), 5, "two agents chosen")
    s.press("push button", "创建会议")

    # The room: the agents confirm their roles, then the host nominates.
    s.wait_text("所有参会代理已确认角色", timeout=40)
    s.press("push button", "点名 小助手", timeout=15)
    s.get("label", "点名 小助手")
    s.fill(s.get(lv.FIELD, "附加说明（选填）"), "risks please")
    s.press("push button", "点名")
    t = time.monotonic()
    # The nominated agent's speech answers the host's words.
    s.wait(lambda: any("risks please" in lv.text_of(n) or "risks please" in (n.name or "")
                       for n in s.find_all(None, re.compile("关于「%s」的发言" % TOPIC))), 40,
           "the nominated agent's speech on the host's words")
    lv.log("nominated speech after %.1f s" % (time.monotonic() - t))

    # End it (the bar's button, then the dialog's).
    s.press("push button", "结束会议")
    s.get("label", "确定要结束当前会议吗？结束后无法继续。")
    buttons = s.find_all("push button", "结束会议")
    s.click(buttons[-1])
    s.wait_text("会议已结束", timeout=20)

    # Reopen it from the list: the summary and the speech are still there.
    s.press("push button", "返回")
    time.sleep(1)
    if s.find("push button", TOPIC) is None:
        s.soft_fail("going back from the meeting room does not land on the meetings tab")
        lv.open_tab(s, "会议室")
    s.press("push button", TOPIC, timeout=15)
    s.wait_text("会议已结束", timeout=20)
    s.wait_text("关于「%s」的发言" % TOPIC, timeout=10)


lv.run("meeting", road)
