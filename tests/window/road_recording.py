"""A meeting recording: record, leave without sending, find it in the library, send it."""
import time

import lvwindow as lv


def road(s):
    s.start_service()
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())

    lv.open_tab(s, "会议室")
    s.press("push button", "会议录音", timeout=15)
    s.press("push button", "开始录音", timeout=15)
    stop = s.get("push button", "结束录音", timeout=20)
    time.sleep(3)
    s.click(stop)
    s.get("label", "结束录音")  # the dialog's title
    s.press("push button", "结束")
    s.get("push button", "发送给代理", timeout=20)

    # Leave without sending; the recording waits in the library.
    s.press("push button", "返回")
    for _ in range(4):
        time.sleep(0.8)
        if s.find("push button", "开始新录音") is not None:
            break
        library = s.find("push button", "录音库")
        s.click(library if library is not None else s.get("push button", "返回"))
    s.get("push button", "开始新录音", timeout=10)
    card = s.wait(lambda: next((n for n in s.find_all("push button")
                                if (n.description or "").startswith("待发送")), None),
                  15, "the unsent recording in the library")
    lv.log("library shows %r (%s)" % (card.name, card.description))
    if s.shows("暂无录音"):
        raise lv.RoadFailure("the library says 暂无录音 next to a recording")

    # Open it and send it to an agent.
    s.click(card)
    s.press(None, "发送给", timeout=15)
    s.press(None, "小助手", timeout=10)
    s.wait(lambda: "小助手" in (s.find(None, "发送给").description or ""), 10, "the chosen agent")
    s.press("push button", "发送给代理")
    t = time.monotonic()
    s.wait_text("发送完成", timeout=40)
    lv.log("sent after %.1f s" % (time.monotonic() - t))


lv.run("recording", road)
