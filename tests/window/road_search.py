"""Search everything finds a word that stands only in a conversation never opened on this
machine (its history is fetched for the index behind the scenes)."""
import time

import lvwindow as lv

WORD = "zephyrquill"


def road(s):
    s.start_service()
    # Another device's conversation: the agent said the word before this machine ever signed in.
    s.service.admin("POST", "/admin/agents/demo-agent-writer/messages",
                    {"content": "海报的备用口令是 %s，别忘了。" % WORD})
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())
    s.get("push button", "文案策划", timeout=15)

    # The shortcut the about box lists: Ctrl+Shift+F, search everything.
    s.key("ctrl+shift+f")
    field = s.get(lv.FIELD, lambda n: "搜索" in n, timeout=10)
    s.click(field)
    s.type(WORD)
    t = time.monotonic()
    # A result row: the conversation's name, and the excerpt with the word.
    s.wait(lambda: any(WORD in s.screen_text(row) for row in s.find_all("list item", "文案策划")), 30,
           "a result from 文案策划 with the word")
    lv.log("found after %.1f s" % (time.monotonic() - t))


lv.run("search", road)
