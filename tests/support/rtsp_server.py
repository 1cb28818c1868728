#!/usr/bin/python3
"""A loopback RTSP server of short pre-encoded clips, for the tests and benchmarks.

  /usr/bin/python3 tests/support/rtsp_server.py --clips DIR [options]

Serves on 127.0.0.1, on a port the kernel picks unless --port names one; the
port is the first line on stdout (flushed). Paths:
  /sub    H.264, the sub-stream (--sub-size, default 320x180)
  /main   H.264, the main stream (--main-size, default 1280x720)
  /h265   H.265 at the sub-stream's size
  /mjpeg  JPEG over RTP (--mjpeg-size, default 320x240)
  /withaudio  the sub-stream's H.264 with an AAC track (48 kHz mono)
  /withg711   the sub-stream's H.264 with a G.711 mu-law track (8 kHz mono)
Any other path is 404 Not Found. Each path is one shared media looping its
clip, paced at --fps by the media's sinks; nothing is encoded while serving.
The clips are made once with ffmpeg (testsrc2, an IDR every 25 frames, no
B-frames) into DIR, named by codec, size and length, and reused when present;
--make-clips makes them and exits.

Credentials: --user U --password P with --auth basic or digest (default
basic): a request without them, or with wrong ones, is 401 Unauthorized.

Faults, as options at the start and as lines on stdin while running; every
line is answered by one line on stdout, "ok COMMAND" (or "error ..."):
  stall       sessions stay open but no frame is sent (--stall at the start)
  resume      frames flow again
  stop        every session is closed and the port refuses connections (--stopped)
  start       the same port accepts again
  stats       one line of JSON: frames sent per path, and per PLAY the frames
              sent on its path while it played ("ok stats {...}")
  clips       one line of JSON: the clip file of each path ("ok clips {...}")
  quit        the server ends (also at the end of stdin, on SIGTERM and SIGINT)
Log lines (one per client, request and fault) go to stderr.

It needs Debian's python3-gi, gir1.2-gst-rtsp-server-1.0 and the GStreamer
plugins (base, good, bad); run it with the system /usr/bin/python3, which
owns PyGObject, even where another python3 comes first on PATH.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

GOP = 25
CLIP_VERSION = 1  # part of every clip's name: raise it when the encoding changes


def log(text):
    print(f"rtsp_server: {text}", file=sys.stderr, flush=True)


def reply(text):
    print(text, flush=True)


def parse_size(text):
    w, _, h = text.lower().partition("x")
    w, h = int(w), int(h)
    if not (16 <= w <= 8192 and 16 <= h <= 8192):
        raise argparse.ArgumentTypeError(f"bad size {text}")
    return w, h


AUDIO = {
    # codec: (file extension, ffmpeg's encoding, sample rate, samples per buffer, GStreamer's chain)
    "aac": ("aac", ["-c:a", "aac", "-b:a", "64k", "-f", "adts"], 48000, 1024,
            'caps="audio/mpeg,mpegversion=4,stream-format=adts" ! aacparse ! rtpmp4gpay'),
    "pcmu": ("ulaw", ["-c:a", "pcm_mulaw", "-f", "mulaw"], 8000, 160,
             'blocksize=160 ! rawaudioparse format=mulaw sample-rate=8000 num-channels=1 ! rtppcmupay'),
}


class Clip:
    """One clip: how ffmpeg encodes it and how GStreamer parses and packetises it."""

    def __init__(self, path, codec, size, fps, seconds, audio=None):
        self.path, self.codec, self.size, self.fps, self.seconds = path, codec, size, fps, seconds
        self.audio = audio
        w, h = size
        self.file = f"{codec}-{w}x{h}-{fps}fps-{seconds}s-v{CLIP_VERSION}.{codec}"
        if audio:
            self.audio_file = f"{audio}-{seconds}s-v{CLIP_VERSION}.{AUDIO[audio][0]}"

    def audio_ffmpeg_args(self, out):
        _ext, enc, rate, _n, _chain = AUDIO[self.audio]
        src = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={self.seconds}"]
        return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + src + ["-ac", "1"] + enc + [out]

    def ffmpeg_args(self, out):
        w, h = self.size
        src = ["-f", "lavfi", "-i", f"testsrc2=size={w}x{h}:rate={self.fps}:duration={self.seconds}"]
        if self.codec == "h264":
            enc = ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-threads", "1",
                   "-pix_fmt", "yuv420p", "-bf", "0", "-g", str(GOP), "-keyint_min", str(GOP),
                   "-sc_threshold", "0", "-x264-params", "aud=1:repeat-headers=1", "-f", "h264"]
        elif self.codec == "h265":
            enc = ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-x265-params", f"keyint={GOP}:min-keyint={GOP}:bframes=0:scenecut=0:repeat-headers=1:"
                   "aud=1:pools=1:frame-threads=1:log-level=error", "-f", "hevc"]
        else:
            # RTP carries no Huffman tables: the receiver assumes the standard ones.
            enc = ["-c:v", "mjpeg", "-huffman", "default", "-q:v", "5", "-pix_fmt", "yuvj420p", "-f", "mjpeg"]
        return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + src + enc + [out]

    @staticmethod
    def encode(directory, name, make_args):
        target = os.path.join(directory, name)
        if os.path.isfile(target) and os.path.getsize(target) > 0:
            return target
        tmp = f"{target}.{os.getpid()}.tmp"
        try:
            subprocess.run(make_args(tmp), check=True, timeout=300)
            os.replace(tmp, target)  # another server may make the same clip at the same time
        finally:
            if os.path.exists(tmp):
                os.unlink(tmp)
        return target

    def make(self, directory):
        if self.audio:
            self.audio_location = self.encode(directory, self.audio_file, self.audio_ffmpeg_args)
        return self.encode(directory, self.file, self.ffmpeg_args)

    def launch(self, location):
        if self.codec == "mjpeg":
            caps, chain = f"image/jpeg,framerate={self.fps}/1", "jpegparse ! rtpjpegpay"
        else:
            parse = "h264parse" if self.codec == "h264" else "h265parse"
            pay = "rtph264pay" if self.codec == "h264" else "rtph265pay"
            caps = f"video/x-{self.codec},stream-format=byte-stream,framerate={self.fps}/1"
            chain = f"{parse} ! video/x-{self.codec},alignment=au ! {pay} config-interval=-1"
        audio = ""
        if self.audio:
            audio = (f' multifilesrc location="{self.audio_location}" loop=true {AUDIO[self.audio][4]} '
                     "name=pay1 pt=97")
        return (f'( multifilesrc location="{location}" loop=true caps="{caps}" ! {chain} '
                f"name=pay0 pt=96{audio} )")


class State:
    """What the stdin commands and the streaming threads share."""

    def __init__(self):
        self.lock = threading.Lock()
        self.stalled = False
        self.frames = {}  # path -> frames sent
        self.plays = []   # {"path", "client", "start", "end"}: frame counts of the path


def make_factory(clip, location, state, auth_role):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(clip.launch(location))
    factory.set_shared(True)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP | GstRtsp.RTSPLowerTrans.UDP)
    if auth_role:
        factory.add_role_from_structure(Gst.Structure.new_from_string(
            f"{auth_role}, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
    with state.lock:
        state.frames.setdefault(clip.path, 0)
    frame_ns = Gst.SECOND // clip.fps

    def configure(_factory, media):
        pay = media.get_element().get_by_name("pay0")
        sent = [0]  # frames of this media, which times the next one

        # One buffer on the payloader's input is one frame. The clip is an
        # elementary stream without time stamps: give every frame its place
        # on the media's clock, which paces the sinks. A stalled server drops
        # frames here, so none is sent and none is counted; it waits for each
        # frame's time itself, as the sinks would have, so that the frames
        # after a resume are not far in the future. The media's first frame
        # always passes: the sinks preroll on it before any client plays
        # (without it a stalled server could not even answer DESCRIBE).
        def on_frame(_pad, info):
            buf = info.get_buffer()
            if buf is None:
                return Gst.PadProbeReturn.OK
            pts = sent[0] * frame_ns
            buf.pts = buf.dts = pts
            buf.duration = frame_ns
            sent[0] += 1
            with state.lock:
                stalled = state.stalled
                if not stalled:
                    state.frames[clip.path] += 1
            if not stalled or sent[0] == 1:
                return Gst.PadProbeReturn.OK
            clock = pay.get_clock()
            if clock is not None:
                ahead = pts - (clock.get_time() - pay.get_base_time())
                if ahead > 0:
                    time.sleep(min(ahead, Gst.SECOND) / Gst.SECOND)
            return Gst.PadProbeReturn.DROP

        pay.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, on_frame)

        # The audio's buffers get their places from the samples they hold
        # (each one the same count); a stalled server drops them too.
        audio_pay = media.get_element().get_by_name("pay1")
        if audio_pay is not None:
            _ext, _enc, rate, samples, _chain = AUDIO[clip.audio]
            audio_sent = [0]  # samples

            def on_audio(_pad, info):
                buf = info.get_buffer()
                if buf is None:
                    return Gst.PadProbeReturn.OK
                # G.711's buffers: a byte a sample, whatever the parser cut.
                n = buf.get_size() if clip.audio == "pcmu" else samples
                buf.pts = buf.dts = audio_sent[0] * Gst.SECOND // rate
                buf.duration = n * Gst.SECOND // rate
                audio_sent[0] += n
                with state.lock:
                    stalled = state.stalled
                return Gst.PadProbeReturn.DROP if stalled and audio_sent[0] > n else Gst.PadProbeReturn.OK

            audio_pay.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, on_audio)
    factory.connect("media-configure", configure)
    return factory


def request_path(ctx):
    try:
        path = ctx.uri.abspath
    except Exception:
        return None
    parts = [p for p in (path or "").split("/") if p]
    return "/" + parts[0] if parts else None  # SETUP names /path/stream=0


def on_client(_server, client, state):
    peer = "?"
    try:
        peer = client.get_connection().get_ip()
    except Exception:
        pass
    cid = id(client)
    log(f"client {cid:x} from {peer}")
    open_plays = []

    def on_request(kind):
        def handler(_client, ctx):
            path = request_path(ctx)
            log(f"client {cid:x} {kind} {path}")
            if kind == "PLAY" and path:
                with state.lock:
                    if path in state.frames:
                        play = {"path": path, "client": f"{cid:x}", "start": state.frames[path], "end": None}
                        state.plays.append(play)
                        open_plays.append(play)
        return handler

    def finish(why, path=None):
        with state.lock:
            for play in list(open_plays):
                if path is None or play["path"] == path:
                    play["end"] = state.frames[play["path"]]
                    open_plays.remove(play)
        log(f"client {cid:x} {why}")

    client.connect("describe-request", on_request("DESCRIBE"))
    client.connect("play-request", on_request("PLAY"))
    client.connect("teardown-request", lambda _c, ctx: finish("TEARDOWN", request_path(ctx)))
    client.connect("closed", lambda _c: finish("closed"))


def stats_json(state):
    with state.lock:
        plays = [{"path": p["path"], "client": p["client"],
                  "frames": (p["end"] if p["end"] is not None else state.frames[p["path"]]) - p["start"],
                  "playing": p["end"] is None} for p in state.plays]
        return json.dumps({"frames": dict(state.frames), "plays": plays}, separators=(",", ":"))


class Listener:
    """The listening socket: stop closes it and every client, start opens it again on the same port."""

    def __init__(self, server, port):
        self.server, self.source = server, None
        server.set_address("127.0.0.1")
        server.set_service(str(port))

    def start(self):
        if self.source is not None:
            return True
        try:
            self.source = self.server.create_source(None)
        except GLib.Error as e:
            log(f"cannot listen: {e.message}")
            return False
        self.source.attach(None)
        # From now on the same port, not a new one: a client reconnects to where it was.
        self.server.set_service(str(self.server.get_bound_port()))
        return True

    def stop(self):
        if self.source is not None:
            self.source.destroy()
            self.source = None
        self.server.client_filter(lambda _s, _c, *_: GstRtspServer.RTSPFilterResult.REMOVE, None)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", required=True, help="directory of the encoded clips (made when missing)")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--seconds", type=int, default=4, help="length of each clip")
    ap.add_argument("--sub-size", type=parse_size, default=(320, 180))
    ap.add_argument("--main-size", type=parse_size, default=(1280, 720))
    ap.add_argument("--mjpeg-size", type=parse_size, default=(320, 240))
    ap.add_argument("--paths", default="sub,main,h265,mjpeg", help="which paths to serve (and encode)")
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--auth", choices=("basic", "digest"), default="basic")
    ap.add_argument("--stall", action="store_true", help="start stalled")
    ap.add_argument("--stopped", action="store_true", help="start refusing connections")
    ap.add_argument("--make-clips", action="store_true", help="make the clips and exit")
    a = ap.parse_args()
    if not (1 <= a.fps <= 120 and 1 <= a.seconds <= 60 and 0 <= a.port <= 65535):
        ap.error("--fps 1..120, --seconds 1..60, --port 0..65535")
    if (a.user is None) != (a.password is None):
        ap.error("--user and --password go together")

    known = {"sub": ("h264", a.sub_size), "main": ("h264", a.main_size), "h265": ("h265", a.sub_size),
             "mjpeg": ("mjpeg", a.mjpeg_size), "withaudio": ("h264", a.sub_size, "aac"),
             "withg711": ("h264", a.sub_size, "pcmu")}
    names = [n for n in a.paths.split(",") if n]
    if not names or any(n not in known for n in names):
        ap.error(f"--paths: some of {','.join(known)}")
    os.makedirs(a.clips, exist_ok=True)
    clips = [Clip("/" + n, *known[n][:2], a.fps, a.seconds, *known[n][2:]) for n in names]
    locations = {c.path: c.make(a.clips) for c in clips}
    if a.make_clips:
        return 0

    Gst.init(None)
    state = State()
    state.stalled = a.stall
    server = GstRtspServer.RTSPServer()
    role = None
    if a.user is not None:
        role = "viewer"
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, role)
        # One method at a time: the binding takes no combination of the two.
        if a.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(a.user, a.password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(a.user, a.password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)
    mounts = server.get_mount_points()
    for c in clips:
        mounts.add_factory(c.path, make_factory(c, locations[c.path], state, role))
    server.connect("client-connected", on_client, state)

    listener = Listener(server, a.port)
    if not listener.start():
        return 1
    port = server.get_bound_port()
    if a.stopped:
        listener.stop()
    reply(str(port))
    log(f"rtsp://127.0.0.1:{port}/ {' '.join(c.path for c in clips)}"
        f"{' (stalled)' if a.stall else ''}{' (stopped)' if a.stopped else ''}")

    loop = GLib.MainLoop()

    def command(line):
        cmd = line.strip()
        if not cmd:
            return
        if cmd in ("stall", "resume"):
            with state.lock:
                state.stalled = cmd == "stall"
        elif cmd == "stop":
            listener.stop()
        elif cmd == "start":
            if not listener.start():
                reply(f"error {cmd}: cannot listen on {port}")
                return
        elif cmd == "stats":
            reply(f"ok stats {stats_json(state)}")
            return
        elif cmd == "clips":
            reply(f"ok clips {json.dumps(locations, separators=(',', ':'))}")
            return
        elif cmd == "quit":
            loop.quit()
        else:
            reply(f"error unknown command {cmd}")
            return
        log(cmd)
        reply(f"ok {cmd}")

    def on_stdin(channel, condition):
        if condition & GLib.IOCondition.IN:
            line = channel.readline()
            if line:
                command(line)
                return True
        loop.quit()  # the end of stdin: whoever started the server is gone
        return False

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)

    def quit_loop(*_):
        loop.quit()
        return False
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, quit_loop)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGINT, quit_loop)
    loop.run()
    log("exit")
    sys.stdout.flush()
    os._exit(0)  # streaming threads are not waited for


if __name__ == "__main__":
    sys.exit(main())
