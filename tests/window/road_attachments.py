"""Attachments in a chat: a file and an image through the pickers (no file-chooser portal here),
an image pasted from another program, a press-to-talk voice message, and playing back the own
voice message and the agent's, each in about its length."""
import os
import re
import struct
import subprocess
import time
import zlib

import lvwindow as lv

AGENT = "文案策划"


def png(path, w=64, h=48, rgb=(0x3A, 0x86, 0xFF)):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def replies(s, prefix):
    return s.screen_text().count(prefix)


def pick(s, option, filename):
    """The attach panel's option, then the file dialog: the file by its name, opened."""
    s.press("push button", "添加附件")
    s.press("push button", option)
    entry = s.get(None, filename, timeout=15)
    s.click(entry)
    s.click(entry)  # a second click on the chosen row: the dialog's own double-click is timing bound
    dialog_open = re.compile("^(Open|打开)$")
    time.sleep(0.5)
    if s.find("push button", dialog_open) is not None:
        s.key("Return")
    s.gone("push button", dialog_open, timeout=10)


def send_and_wait_reply(s, n_before):
    s.press("push button", "发送", timeout=15)
    s.wait(lambda: replies(s, "收到你的附件") > n_before, 20, "the agent's answer to the attachment")


def play(s, button, seconds):
    """Plays a voice bubble; returns how long it played (until its button offers to play again)."""
    s.click(button)
    t = time.monotonic()
    s.wait(lambda: button.name == "暂停语音", 10, "the voice message to start playing")
    s.wait(lambda: button.name == "播放语音", seconds + 15, "the voice message to finish")
    took = time.monotonic() - t
    lv.log("a %.1f s clip played in %.1f s" % (seconds, took))
    if took > seconds + 2.5:
        s.soft_fail("a %.1f s voice message took %.1f s to play" % (seconds, took))
    return took


def road(s):
    png(os.path.join(s.home, "road-photo.png"))
    with open(os.path.join(s.home, "road-notes.txt"), "w") as f:
        f.write("路测附件\n")
    png(os.path.join(s.files, "pasted.png"), rgb=(0xEF, 0x47, 0x6F))

    s.start_service()
    s.start_client()
    lv.sign_in(s, *s.service.demo_account())
    lv.open_chat(s, AGENT)
    s.wait_text("活动文案初稿已完成", timeout=15)

    # A file, then an image, through the pickers.
    n = replies(s, "收到你的附件")
    pick(s, "文件", "road-notes.txt")
    s.get(None, re.compile("road-notes"), timeout=10)  # the chip
    send_and_wait_reply(s, n)
    lv.log("file sent and answered")
    n = replies(s, "收到你的附件")
    pick(s, "图片", "road-photo.png")
    send_and_wait_reply(s, n)

    lv.log("image sent and answered")
    # An image copied in another program and pasted into the composer.
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i",
                             os.path.join(s.files, "pasted.png")], env=s.env)
    s.procs.append(("xclip", clip))
    time.sleep(0.5)
    s.click(s.get(lv.FIELD, "输入消息"))
    s.key("ctrl+v")
    n = replies(s, "收到你的附件")
    send_and_wait_reply(s, n)

    lv.log("pasted image sent and answered")
    # Press-to-talk: hold 2.5 s on the pad; the clip sent is about as long as the hold.
    s.press("push button", "语音")
    pad = s.get("push button", "按住说话", timeout=10)
    s.hold(pad, 2.5)
    reply = s.wait(lambda: re.search(r"收到你的语音消息（([\d.]+) 秒）", s.screen_text()), 20,
                   "the agent's answer to the voice message")
    sent = float(reply.group(1))
    lv.log("a 2.5 s hold was sent as %.1f s" % sent)
    if not 1.8 <= sent <= 3.3:
        s.soft_fail("a 2.5 s hold was sent as a %.1f s voice message" % sent)
    own = s.wait(lambda: max(s.find_all("push button", "播放语音"), key=lambda b: lv.extents(b)[1], default=None),
                 10, "the own voice message")
    play(s, own, sent)

    # The agent's voice message (the service's /voice command: a 1.5 s clip).
    s.press("push button", "键盘")
    lv.send_text(s, "/voice")
    s.wait(lambda: len(s.find_all("push button", "播放语音")) >= 2, 20, "the agent's voice message")
    theirs = max(s.find_all("push button", "播放语音"), key=lambda b: lv.extents(b)[1])
    play(s, theirs, 1.5)


lv.run("attachments", road)
