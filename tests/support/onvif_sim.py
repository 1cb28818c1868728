#!/usr/bin/python3
"""ONVIF devices on loopback for the tests and benchmarks (standard library only).

  /usr/bin/python3 tests/support/onvif_sim.py [options]

Each simulated device serves its device, media (or media2), PTZ and event
services over HTTP on 127.0.0.1, on a port the kernel picks, and answers
WS-Discovery probes (UDP multicast 239.255.255.250:3702, joined on
127.0.0.1). The first line on stdout is JSON:
  {"devices": [{"port": P, "endpoint": "urn:uuid:...", "url": "http://127.0.0.1:P/onvif/device_service"}]}

Profiles: "MJPEG" 320x240 JPEG (/mjpeg), "Main" 1280x720 H.264 (/main) and
"Sub" 320x180 H.264 (/sub), in that order; their stream URIs point at
rtsp://HOST:RTSP_PORT/PATH (--rtsp-port, the tests' rtsp_server.py).

Options:
  --devices N          how many devices (default 1); each its own port and endpoint
  --name NAME          the devices' name scope ("NAME", or "NAME N" for several)
  --user U --password P  the WS-Security login every call but the pre-login
                       ones needs (PasswordDigest; Created within 5 minutes
                       of the device's clock; a nonce is accepted once)
  --rtsp-port P        the RTSP server's port for the stream URIs
  --clock-offset S     the device's clock is S seconds off (21600: six hours)
  --xaddr-host HOST    the host the device names in XAddrs, service
                       addresses and URIs (0.0.0.0, or another network's)
  --no-ptz             no PTZ service and no PTZ configuration in the profiles
  --no-events          no event service
  --media2             the profiles are served by media2 only
  --no-getservices     GetServices is answered by a fault (GetCapabilities works)
  --hang OPERATION     that operation is never answered (e.g.
                       CreatePullPointSubscription, PullMessages, GetProfiles)
  --huge OPERATION     that operation is answered with 50 MB (Content-Length given)
  --huge-unannounced OPERATION  the same without a Content-Length
  --prefixes alt       other prefixes for every namespace, default namespaces,
                       and decoy elements under prefixes bound to other namespaces
  --termination S      the longest a subscription lives without renewal (default 60)
  --no-discovery       no WS-Discovery responder
  --duplicate-answers  each probe is answered twice

Commands on stdin, each answered by one line on stdout ("ok COMMAND"):
  motion DEVICE on|off [alarm|cell]   a motion message to the device's pull points
  quit                                the simulator ends (also at the end of stdin)
Every request is logged on stderr, one line each:
  t=MONOTONIC dev=N op=OPERATION [key=value ...]
with t in seconds of CLOCK_MONOTONIC (the tests' steady clock).
"""
import argparse
import base64
import datetime
import hashlib
import json
import re
import socket
import struct
import sys
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NS = {
    "s": "http://www.w3.org/2003/05/soap-envelope",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "tt": "http://www.onvif.org/ver10/schema",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "tr2": "http://www.onvif.org/ver20/media/wsdl",
    "tptz": "http://www.onvif.org/ver20/ptz/wsdl",
    "tev": "http://www.onvif.org/ver10/events/wsdl",
    "wsnt": "http://docs.oasis-open.org/wsn/b-2",
    "wsa": "http://www.w3.org/2005/08/addressing",
    "wsa4": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "d": "http://schemas.xmlsoap.org/ws/2005/04/discovery",
    "dn": "http://www.onvif.org/ver10/network/wsdl",
    "tns1": "http://www.onvif.org/ver10/topics",
    "ter": "http://www.onvif.org/ver10/error",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    "sim": "urn:npkalto:onvif-sim",
}
ALT = {
    "s": "SOAP-ENV", "tds": "dev", "tt": "sch", "trt": "med", "tr2": "m20", "tptz": "ptz2", "tev": "evt",
    "wsnt": "b2", "wsa": "adr", "wsa4": "adr4", "d": "wsdd", "dn": "nvt", "tns1": "topicset", "ter": "err",
    "wsse": "sec", "wsu": "utl", "sim": "x",
}
PRE_LOGIN = {"GetSystemDateAndTime", "GetServices", "GetCapabilities"}
GROUP = "239.255.255.250"
HUGE_BYTES = 50 * 1024 * 1024

args = None
log_lock = threading.Lock()
stop_event = threading.Event()


def log(dev, op, **kv):
    extra = "".join(f" {k}={v}" for k, v in kv.items())
    with log_lock:
        print(f"t={time.monotonic():.6f} dev={dev} op={op}{extra}", file=sys.stderr, flush=True)


def device_now():
    return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=args.clock_offset)


def iso(t):
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


class Prefixes:
    """The prefix of each namespace in the answers; alt mode uses other ones,
    binds the usual prefixes to decoy namespaces, and adds decoy elements."""

    def __init__(self, alt):
        self.alt = alt
        self.p = ALT if alt else {k: k for k in NS}

    def __getattr__(self, key):
        return self.p[key]

    def declarations(self):
        decl = " ".join(f'xmlns:{self.p[k]}="{uri}"' for k, uri in NS.items())
        if self.alt:
            # The usual prefixes, bound to namespaces that are not ONVIF's.
            decl += ' xmlns:tt="urn:decoy:schema" xmlns:trt="urn:decoy:media" xmlns:tds="urn:decoy:device"'
        return decl

    def decoy(self, local, text):
        """An element a reader by prefix would take for ONVIF's."""
        if not self.alt:
            return ""
        return f"<tt:{local}>{text}</tt:{local}>"


def envelope(P, body, header=""):
    vendor = '<v:Extension xmlns:v="urn:vendor"><v:Uri>rtsp://vendor.invalid/</v:Uri></v:Extension>'
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<{P.s}:Envelope {P.declarations()}>'
            f"<{P.s}:Header>{header}</{P.s}:Header><{P.s}:Body>{body}{vendor if P.alt else ''}"
            f"</{P.s}:Body></{P.s}:Envelope>").encode()


def fault(P, subcode, text):
    return envelope(P, f"<{P.s}:Fault><{P.s}:Code><{P.s}:Value>{P.s}:Sender</{P.s}:Value>"
                       f"<{P.s}:Subcode><{P.s}:Value>{subcode}</{P.s}:Value></{P.s}:Subcode></{P.s}:Code>"
                       f'<{P.s}:Reason><{P.s}:Text xml:lang="en">{text}</{P.s}:Text></{P.s}:Reason>'
                       f"</{P.s}:Fault>")


def duration_seconds(text, default):
    m = re.fullmatch(r"PT(?:(\d+)M)?(?:(\d+)(?:\.\d+)?S)?", (text or "").strip())
    if not m or not (m.group(1) or m.group(2)):
        return default
    return int(m.group(1) or 0) * 60 + int(m.group(2) or 0)


class Subscription:
    def __init__(self, sid, seconds):
        self.sid = sid
        self.queue = []
        self.cond = threading.Condition()
        self.initialized = False
        self.renew(seconds)

    def renew(self, seconds):
        self.expires = time.monotonic() + min(seconds, args.termination)
        self.granted = min(seconds, args.termination)


class Device:
    def __init__(self, index):
        self.index = index
        self.endpoint = f"urn:uuid:{uuid.uuid4()}"
        self.name = args.name if args.devices == 1 else f"{args.name} {index + 1}"
        self.subs = {}
        self.subs_lock = threading.Lock()
        self.nonces = set()
        self.presets = [("1", "Gate"), ("2", "Door")]
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(self))
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]

    def base(self):
        return f"http://{args.xaddr_host}:{self.port}"

    def motion(self, on, kind):
        with self.subs_lock:
            subs = list(self.subs.values())
        for sub in subs:
            with sub.cond:
                sub.queue.append((kind, on))
                sub.cond.notify_all()


def check_login(dev, root):
    """None when the request's UsernameToken is good, else why not."""
    sec = root.find(f"{{{NS['s']}}}Header/{{{NS['wsse']}}}Security/{{{NS['wsse']}}}UsernameToken")
    if sec is None:
        return "no UsernameToken"
    user = sec.findtext(f"{{{NS['wsse']}}}Username", "")
    pw = sec.find(f"{{{NS['wsse']}}}Password")
    nonce = sec.findtext(f"{{{NS['wsse']}}}Nonce", "")
    created = sec.findtext(f"{{{NS['wsu']}}}Created", "")
    if pw is None or not pw.get("Type", "").endswith("#PasswordDigest"):
        return "no password digest"
    try:
        raw = base64.b64decode(nonce, validate=True)
    except ValueError:
        return "bad nonce"
    want = base64.b64encode(hashlib.sha1(raw + created.encode() + args.password.encode()).digest()).decode()
    if user != args.user or pw.text != want:
        return "wrong user or password"
    try:
        t = datetime.datetime.strptime(created, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return "bad Created"
    skew = abs((t - device_now()).total_seconds())
    if skew > 300:
        return f"Created {int(skew)} s from the device's clock"
    with dev.subs_lock:
        if nonce in dev.nonces:
            return "nonce used before"
        dev.nonces.add(nonce)
    return None


def profiles(P, media2):
    ptz = not args.no_ptz
    items = [("mjpeg", "MJPEG", "JPEG", 320, 240, False), ("main", "Main", "H264", 1280, 720, ptz),
             ("sub", "Sub", "H264", 320, 180, ptz)]
    out = ""
    for token, name, enc, w, h, has_ptz in items:
        res = f"<{P.tt}:Resolution><{P.tt}:Width>{w}</{P.tt}:Width><{P.tt}:Height>{h}</{P.tt}:Height></{P.tt}:Resolution>"
        if media2:
            ptzc = f'<{P.tr2}:PTZ token="ptz0"><{P.tt}:Name>PTZ</{P.tt}:Name></{P.tr2}:PTZ>' if has_ptz else ""
            out += (f'<{P.tr2}:Profiles token="{token}" fixed="true"><{P.tr2}:Name>{name}</{P.tr2}:Name>'
                    f'<{P.tr2}:Configurations><{P.tr2}:VideoEncoder token="enc_{token}"><{P.tt}:Name>enc</{P.tt}:Name>'
                    f"<{P.tt}:Encoding>{enc}</{P.tt}:Encoding>{res}</{P.tr2}:VideoEncoder>{ptzc}"
                    f"</{P.tr2}:Configurations></{P.tr2}:Profiles>")
        else:
            ptzc = f'<{P.tt}:PTZConfiguration token="ptz0"><{P.tt}:Name>PTZ</{P.tt}:Name></{P.tt}:PTZConfiguration>' if has_ptz else ""
            out += (f'<{P.trt}:Profiles token="{token}" fixed="true"><{P.tt}:Name>{name}</{P.tt}:Name>'
                    f'{P.decoy("Name", "decoy")}<{P.tt}:VideoEncoderConfiguration token="enc_{token}">'
                    f"<{P.tt}:Name>enc</{P.tt}:Name><{P.tt}:Encoding>{enc}</{P.tt}:Encoding>{res}"
                    f"<{P.tt}:Quality>5</{P.tt}:Quality></{P.tt}:VideoEncoderConfiguration>{ptzc}"
                    f"</{P.trt}:Profiles>")
    return out


def stream_uri(dev, token):
    return f"rtsp://{args.xaddr_host}:{args.rtsp_port}/{token}"


def services(P, dev):
    items = [("tds", "device")]
    items.append(("tr2", "media2") if args.media2 else ("trt", "media"))
    if not args.no_ptz:
        items.append(("tptz", "ptz"))
    if not args.no_events:
        items.append(("tev", "events"))
    out = ""
    for key, path in items:
        out += (f"<{P.tds}:Service><{P.tds}:Namespace>{NS[key]}</{P.tds}:Namespace>"
                f"<{P.tds}:XAddr>{dev.base()}/onvif/{path}_service</{P.tds}:XAddr>"
                f"<{P.tds}:Version><{P.tt}:Major>2</{P.tt}:Major><{P.tt}:Minor>60</{P.tt}:Minor></{P.tds}:Version>"
                f"</{P.tds}:Service>")
    return out


def capabilities(P, dev):
    out = f"<{P.tt}:Device><{P.tt}:XAddr>{dev.base()}/onvif/device_service</{P.tt}:XAddr></{P.tt}:Device>"
    if not args.media2:
        out += f"<{P.tt}:Media><{P.tt}:XAddr>{dev.base()}/onvif/media_service</{P.tt}:XAddr></{P.tt}:Media>"
    if not args.no_ptz:
        out += f"<{P.tt}:PTZ><{P.tt}:XAddr>{dev.base()}/onvif/ptz_service</{P.tt}:XAddr></{P.tt}:PTZ>"
    if not args.no_events:
        out += (f"<{P.tt}:Events><{P.tt}:XAddr>{dev.base()}/onvif/events_service</{P.tt}:XAddr>"
                f"<{P.tt}:WSPullPointSupport>true</{P.tt}:WSPullPointSupport></{P.tt}:Events>")
    return out


def notification(P, kind, on, operation="Changed"):
    value = "true" if on else "false"
    utc = iso(device_now())
    if kind == "cell":
        topic, source, item = ("tns1:RuleEngine/CellMotionDetector/Motion",
                               '<{t}:SimpleItem Name="VideoSourceConfigurationToken" Value="vsc"/>'
                               '<{t}:SimpleItem Name="Rule" Value="MyMotionDetectorRule"/>', "IsMotion")
    else:
        topic, source, item = ("tns1:VideoSource/MotionAlarm", '<{t}:SimpleItem Name="Source" Value="vs0"/>', "State")
    topic = topic.replace("tns1:", f"{P.tns1}:")
    return (f"<{P.wsnt}:NotificationMessage><{P.wsnt}:Topic "
            f'Dialect="http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet">{topic}</{P.wsnt}:Topic>'
            f'<{P.wsnt}:Message><{P.tt}:Message UtcTime="{utc}" PropertyOperation="{operation}">'
            f"<{P.tt}:Source>{source.format(t=P.tt)}</{P.tt}:Source>"
            f'<{P.tt}:Data><{P.tt}:SimpleItem Name="{item}" Value="{value}"/></{P.tt}:Data>'
            f"</{P.tt}:Message></{P.wsnt}:Message></{P.wsnt}:NotificationMessage>")


def make_handler(dev):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def setup(self):
            super().setup()
            # The head and the body go in two writes: without this, Nagle's
            # algorithm holds the body for the client's delayed ACK (40 ms).
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def send(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass

        def send_huge(self, announced):
            self.send_response(200)
            self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
            if announced:
                self.send_header("Content-Length", str(HUGE_BYTES))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            block = b" " * 65536
            sent = 0
            try:
                self.wfile.write(b'<?xml version="1.0"?><s:Envelope xmlns:s="' + NS["s"].encode() + b'"><s:Body>')
                while sent < HUGE_BYTES:
                    self.wfile.write(block)
                    sent += len(block)
            except OSError:
                pass
            log(dev.index, "huge-ended", sent=sent)

        def do_GET(self):
            log(dev.index, "GET", path=self.path)
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            P = Prefixes(args.prefixes == "alt")
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length > 1024 * 1024:
                self.send(413, b"")
                return
            data = self.rfile.read(length)
            try:
                root = ET.fromstring(data)
                body = root.find(f"{{{NS['s']}}}Body")
                call = list(body)[0]
            except (ET.ParseError, IndexError, TypeError):
                log(dev.index, "unreadable", path=self.path)
                self.send(400, fault(P, f"{P.ter}:InvalidArgs", "unreadable request"))
                return
            op = call.tag.split("}")[-1]
            auth = "none"
            if args.user and op not in PRE_LOGIN:
                why = check_login(dev, root)
                auth = "ok" if why is None else "refused"
                if why is not None:
                    log(dev.index, op, path=self.path, auth="refused", why=why.replace(" ", "_"))
                    self.send(400, fault(P, f"{P.ter}:NotAuthorized", "Sender not authorized"))
                    return
            detail = {}
            if op == "ContinuousMove":
                v = call.find(f"{{{NS['tptz']}}}Velocity")
                pt = v.find(f"{{{NS['tt']}}}PanTilt") if v is not None else None
                zm = v.find(f"{{{NS['tt']}}}Zoom") if v is not None else None
                detail = {"x": pt.get("x") if pt is not None else "-", "y": pt.get("y") if pt is not None else "-",
                          "zoom": zm.get("x") if zm is not None else "-"}
            elif op in ("GotoPreset", "SetPreset"):
                detail = {"preset": call.findtext(f"{{{NS['tptz']}}}PresetToken", "-") or "-",
                          "name": (call.findtext(f"{{{NS['tptz']}}}PresetName", "-") or "-").replace(" ", "_")}
            ref = root.find(f"{{{NS['s']}}}Header/{{{NS['sim']}}}SubscriptionId")
            if ref is not None:
                detail["refparam"] = ref.text
            log(dev.index, op, path=self.path, auth=auth, **detail)
            if op == args.hang:
                stop_event.wait()
                return
            if op == args.huge or op == args.huge_unannounced:
                self.send_huge(op == args.huge)
                return
            status, answer = self.answer(P, op, call, root)
            self.send(status, answer)

        def answer(self, P, op, call, root):
            if op == "GetSystemDateAndTime":
                t = device_now()
                return 200, envelope(P, f"<{P.tds}:GetSystemDateAndTimeResponse><{P.tds}:SystemDateAndTime>"
                                        f"<{P.tt}:DateTimeType>Manual</{P.tt}:DateTimeType>"
                                        f"<{P.tt}:DaylightSavings>false</{P.tt}:DaylightSavings>"
                                        f"<{P.tt}:TimeZone><{P.tt}:TZ>UTC0</{P.tt}:TZ></{P.tt}:TimeZone>"
                                        f"<{P.tt}:UTCDateTime><{P.tt}:Time><{P.tt}:Hour>{t.hour}</{P.tt}:Hour>"
                                        f"<{P.tt}:Minute>{t.minute}</{P.tt}:Minute><{P.tt}:Second>{t.second}</{P.tt}:Second>"
                                        f"</{P.tt}:Time><{P.tt}:Date><{P.tt}:Year>{t.year}</{P.tt}:Year>"
                                        f"<{P.tt}:Month>{t.month}</{P.tt}:Month><{P.tt}:Day>{t.day}</{P.tt}:Day>"
                                        f"</{P.tt}:Date></{P.tt}:UTCDateTime></{P.tds}:SystemDateAndTime>"
                                        f"</{P.tds}:GetSystemDateAndTimeResponse>")
            if op == "GetServices":
                if args.no_getservices:
                    return 400, fault(P, f"{P.ter}:ActionNotSupported", "GetServices is not supported")
                return 200, envelope(P, f"<{P.tds}:GetServicesResponse>{services(P, dev)}</{P.tds}:GetServicesResponse>")
            if op == "GetCapabilities":
                return 200, envelope(P, f"<{P.tds}:GetCapabilitiesResponse><{P.tds}:Capabilities>"
                                        f"{capabilities(P, dev)}</{P.tds}:Capabilities></{P.tds}:GetCapabilitiesResponse>")
            if op == "GetDeviceInformation":
                return 200, envelope(P, f"<{P.tds}:GetDeviceInformationResponse>"
                                        f"<{P.tds}:Manufacturer>NPK Sim</{P.tds}:Manufacturer><{P.tds}:Model>SimCam {dev.index + 1}</{P.tds}:Model>"
                                        f"<{P.tds}:FirmwareVersion>1.0</{P.tds}:FirmwareVersion>"
                                        f"<{P.tds}:SerialNumber>SIM{dev.index:04d}</{P.tds}:SerialNumber>"
                                        f"<{P.tds}:HardwareId>SimCam</{P.tds}:HardwareId></{P.tds}:GetDeviceInformationResponse>")
            media2 = call.tag.startswith("{" + NS["tr2"])
            if op == "GetProfiles":
                ns = "tr2" if media2 else "trt"
                return 200, envelope(P, f"<{P.p[ns]}:GetProfilesResponse>{profiles(P, media2)}</{P.p[ns]}:GetProfilesResponse>")
            if op in ("GetStreamUri", "GetSnapshotUri"):
                token = call.findtext(f"{{{NS['tr2' if media2 else 'trt']}}}ProfileToken", "")
                if token not in ("mjpeg", "main", "sub"):
                    return 400, fault(P, f"{P.ter}:NoProfile", "no such profile")
                uri = stream_uri(dev, token) if op == "GetStreamUri" else f"{dev.base()}/onvif/snapshot/{token}.jpg"
                if media2:
                    return 200, envelope(P, f"<{P.tr2}:{op}Response><{P.tr2}:Uri>{uri}</{P.tr2}:Uri></{P.tr2}:{op}Response>")
                return 200, envelope(P, f"<{P.trt}:{op}Response><{P.trt}:MediaUri>{P.decoy('Uri', 'rtsp://decoy.invalid/')}"
                                        f"<{P.tt}:Uri>{uri}</{P.tt}:Uri><{P.tt}:InvalidAfterConnect>false</{P.tt}:InvalidAfterConnect>"
                                        f"<{P.tt}:Timeout>PT0S</{P.tt}:Timeout></{P.trt}:MediaUri></{P.trt}:{op}Response>")
            if op in ("ContinuousMove", "Stop", "GotoPreset"):
                if op == "GotoPreset":
                    token = call.findtext(f"{{{NS['tptz']}}}PresetToken", "")
                    if token not in [t for t, _ in dev.presets]:
                        return 400, fault(P, f"{P.ter}:NoToken", "no such preset")
                return 200, envelope(P, f"<{P.tptz}:{op}Response/>")
            if op == "GetPresets":
                items = "".join(f'<{P.tptz}:Preset token="{t}"><{P.tt}:Name>{n}</{P.tt}:Name></{P.tptz}:Preset>'
                                for t, n in dev.presets)
                return 200, envelope(P, f"<{P.tptz}:GetPresetsResponse>{items}</{P.tptz}:GetPresetsResponse>")
            if op == "SetPreset":
                token = call.findtext(f"{{{NS['tptz']}}}PresetToken", "")
                name = call.findtext(f"{{{NS['tptz']}}}PresetName", "")
                if not token:
                    token = str(len(dev.presets) + 1)
                    dev.presets.append((token, name or token))
                return 200, envelope(P, f"<{P.tptz}:SetPresetResponse><{P.tptz}:PresetToken>{token}</{P.tptz}:PresetToken>"
                                        f"</{P.tptz}:SetPresetResponse>")
            if op == "CreatePullPointSubscription":
                seconds = duration_seconds(call.findtext(f"{{{NS['tev']}}}InitialTerminationTime"), 60)
                sid = uuid.uuid4().hex[:12]
                sub = Subscription(sid, seconds)
                with dev.subs_lock:
                    dev.subs[sid] = sub
                now = device_now()
                return 200, envelope(P, f"<{P.tev}:CreatePullPointSubscriptionResponse><{P.tev}:SubscriptionReference>"
                                        f"<{P.wsa}:Address>{dev.base()}/onvif/events/sub/{sid}</{P.wsa}:Address>"
                                        f"<{P.wsa}:ReferenceParameters><{P.sim}:SubscriptionId>{sid}</{P.sim}:SubscriptionId>"
                                        f"</{P.wsa}:ReferenceParameters></{P.tev}:SubscriptionReference>"
                                        f"<{P.wsnt}:CurrentTime>{iso(now)}</{P.wsnt}:CurrentTime>"
                                        f"<{P.wsnt}:TerminationTime>{iso(now + datetime.timedelta(seconds=sub.granted))}"
                                        f"</{P.wsnt}:TerminationTime></{P.tev}:CreatePullPointSubscriptionResponse>")
            if op in ("PullMessages", "Renew", "Unsubscribe"):
                m = re.fullmatch(r"/onvif/events/sub/([0-9a-f]+)", self.path)
                with dev.subs_lock:
                    sub = dev.subs.get(m.group(1)) if m else None
                    if sub is not None and sub.expires < time.monotonic():
                        del dev.subs[sub.sid]
                        log(dev.index, "expired", sid=sub.sid)
                        sub = None
                if sub is None:
                    return 400, fault(P, f"{P.ter}:InvalidArgVal", "no such subscription")
                if op == "Unsubscribe":
                    with dev.subs_lock:
                        dev.subs.pop(sub.sid, None)
                    return 200, envelope(P, f"<{P.wsnt}:UnsubscribeResponse/>")
                if op == "Renew":
                    sub.renew(duration_seconds(call.findtext(f"{{{NS['wsnt']}}}TerminationTime"), 60))
                    now = device_now()
                    return 200, envelope(P, f"<{P.wsnt}:RenewResponse><{P.wsnt}:TerminationTime>"
                                            f"{iso(now + datetime.timedelta(seconds=sub.granted))}</{P.wsnt}:TerminationTime>"
                                            f"<{P.wsnt}:CurrentTime>{iso(now)}</{P.wsnt}:CurrentTime></{P.wsnt}:RenewResponse>")
                timeout = duration_seconds(call.findtext(f"{{{NS['tev']}}}Timeout"), 10)
                deadline = time.monotonic() + timeout
                messages = ""
                with sub.cond:
                    if not sub.initialized:
                        sub.initialized = True
                        messages += notification(P, "alarm", False, "Initialized")
                    while not messages and not sub.queue and not stop_event.is_set():
                        left = deadline - time.monotonic()
                        if left <= 0:
                            break
                        sub.cond.wait(min(left, 0.5))
                    for kind, on in sub.queue:
                        messages += notification(P, kind, on)
                    sub.queue.clear()
                now = device_now()
                # This device does not extend the subscription at a pull: only Renew does.
                left = max(0, int(sub.expires - time.monotonic()))
                return 200, envelope(P, f"<{P.tev}:PullMessagesResponse><{P.tev}:CurrentTime>{iso(now)}</{P.tev}:CurrentTime>"
                                        f"<{P.tev}:TerminationTime>{iso(now + datetime.timedelta(seconds=left))}"
                                        f"</{P.tev}:TerminationTime>{messages}</{P.tev}:PullMessagesResponse>")
            return 400, fault(P, f"{P.ter}:ActionNotSupported", f"{op} is not supported")

    return Handler


def probe_matches(dev, relates_to):
    P = Prefixes(args.prefixes == "alt")
    scopes = " ".join(["onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/Streaming",
                       "onvif://www.onvif.org/name/" + urllib.parse.quote(dev.name),
                       "onvif://www.onvif.org/hardware/SimCam", "onvif://www.onvif.org/location/Test%20Bench"])
    header = (f"<{P.wsa4}:MessageID>urn:uuid:{uuid.uuid4()}</{P.wsa4}:MessageID>"
              f"<{P.wsa4}:RelatesTo>{relates_to}</{P.wsa4}:RelatesTo>"
              f"<{P.wsa4}:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</{P.wsa4}:To>"
              f"<{P.wsa4}:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</{P.wsa4}:Action>")
    body = (f"<{P.d}:ProbeMatches><{P.d}:ProbeMatch><{P.wsa4}:EndpointReference><{P.wsa4}:Address>{dev.endpoint}"
            f"</{P.wsa4}:Address></{P.wsa4}:EndpointReference><{P.d}:Types>{P.dn}:NetworkVideoTransmitter "
            f"{P.p['tds']}:Device</{P.d}:Types><{P.d}:Scopes>{scopes}</{P.d}:Scopes>"
            f"<{P.d}:XAddrs>{dev.base()}/onvif/device_service</{P.d}:XAddrs>"
            f"<{P.d}:MetadataVersion>1</{P.d}:MetadataVersion></{P.d}:ProbeMatch></{P.d}:ProbeMatches>")
    return envelope(P, body, header)


def discovery_responder(dev, sock):
    while not stop_event.is_set():
        try:
            data, sender = sock.recvfrom(65536)
        except socket.timeout:
            continue
        except OSError:
            return
        try:
            root = ET.fromstring(data)
            probe = root.find(f"{{{NS['s']}}}Body/{{{NS['d']}}}Probe")
            message_id = root.findtext(f"{{{NS['s']}}}Header/{{{NS['wsa4']}}}MessageID", "")
        except ET.ParseError:
            probe = None
        if probe is None:
            continue
        types = probe.findtext(f"{{{NS['d']}}}Types", "")
        log(dev.index, "Probe", sender=f"{sender[0]}:{sender[1]}", types=types.replace(" ", ","))
        if types and "NetworkVideoTransmitter" not in types and "Device" not in types:
            continue
        answer = probe_matches(dev, message_id)
        for _ in range(2 if args.duplicate_answers else 1):
            sock.sendto(answer, sender)


def discovery_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 3702))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("127.0.0.1")))
    s.settimeout(0.5)
    return s


def main():
    global args
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--devices", type=int, default=1)
    p.add_argument("--name", default="Sim Camera")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--rtsp-port", type=int, default=8554)
    p.add_argument("--clock-offset", type=int, default=0)
    p.add_argument("--xaddr-host", default="127.0.0.1")
    p.add_argument("--no-ptz", action="store_true")
    p.add_argument("--no-events", action="store_true")
    p.add_argument("--media2", action="store_true")
    p.add_argument("--no-getservices", action="store_true")
    p.add_argument("--hang", default="")
    p.add_argument("--huge", default="")
    p.add_argument("--huge-unannounced", default="")
    p.add_argument("--prefixes", choices=["usual", "alt"], default="usual")
    p.add_argument("--termination", type=int, default=60)
    p.add_argument("--no-discovery", action="store_true")
    p.add_argument("--duplicate-answers", action="store_true")
    args = p.parse_args()

    devices = [Device(i) for i in range(args.devices)]
    for d in devices:
        threading.Thread(target=d.server.serve_forever, daemon=True).start()
    discovery = False
    if not args.no_discovery:
        try:
            for d in devices:
                threading.Thread(target=discovery_responder, args=(d, discovery_socket()), daemon=True).start()
            discovery = True
        except OSError as e:
            print(f"onvif_sim: no WS-Discovery responder: {e}", file=sys.stderr, flush=True)
    print(json.dumps({"discovery": discovery, "devices": [
        {"port": d.port, "endpoint": d.endpoint, "name": d.name,
         "url": f"http://127.0.0.1:{d.port}/onvif/device_service"} for d in devices]}), flush=True)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "motion" and len(words) >= 3 and words[1].isdigit() and int(words[1]) < len(devices):
            devices[int(words[1])].motion(words[2] == "on", words[3] if len(words) > 3 else "alarm")
            log(int(words[1]), "motion-queued", on=words[2])
            print(f"ok {line.strip()}", flush=True)
        else:
            print(f"error unknown command: {line.strip()}", flush=True)
    stop_event.set()
    for d in devices:
        d.server.shutdown()


if __name__ == "__main__":
    main()
