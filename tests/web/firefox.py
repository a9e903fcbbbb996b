"""Headless Firefox driven over WebDriver BiDi, which it speaks natively on a WebSocket
(--remote-debugging-port), with the same page calls as chromium.py's: evaluate, navigate,
set_files, console, screenshot. The WebSocket client is the few lines of RFC 6455 a local
connection needs. Nothing beyond Python's own library and Debian's firefox-esr."""

import base64
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from chromium import ChromiumError


class FirefoxError(ChromiumError):
    pass


class WebSocket:
    """A client WebSocket on a local socket: text messages out (masked, as a client's must be),
    text messages in; pings answered."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(('GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                           % (path, host, port, key)).encode())
        reply = b''
        while b'\r\n\r\n' not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise FirefoxError('firefox closed the WebSocket during its handshake')
            reply += chunk
        head, self.buffer = reply.split(b'\r\n\r\n', 1)
        if not head.startswith(b'HTTP/1.1 101'):
            raise FirefoxError('firefox refused the WebSocket: %s' % head.split(b'\r\n')[0].decode())

    def send(self, text, opcode=1):
        data = text.encode() if isinstance(text, str) else text
        header = bytes([0x80 | opcode])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack('>H', len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack('>Q', len(data))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[k % 4] for k, b in enumerate(data)))

    def _take(self, count, deadline):
        while len(self.buffer) < count:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise FirefoxError('no answer from firefox in time')
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise FirefoxError('firefox closed the WebSocket')
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self, timeout):
        deadline = time.time() + timeout
        message = b''
        while True:
            first, second = self._take(2, deadline)
            length = second & 0x7f
            if length == 126:
                length = struct.unpack('>H', self._take(2, deadline))[0]
            elif length == 127:
                length = struct.unpack('>Q', self._take(8, deadline))[0]
            mask = self._take(4, deadline) if second & 0x80 else None
            data = self._take(length, deadline)
            if mask:
                data = bytes(b ^ mask[k % 4] for k, b in enumerate(data))
            opcode = first & 0x0f
            if opcode == 9:  # ping
                self.send(data, 10)
                continue
            if opcode == 8:
                raise FirefoxError('firefox closed the WebSocket')
            if opcode in (0, 1, 2):
                message += data
                if first & 0x80:
                    return message.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def value_of(remote):
    """A BiDi RemoteValue as Python's: objects as dicts, arrays as lists, what has no JSON form as None."""
    kind = remote.get('type')
    value = remote.get('value')
    if kind == 'number':
        return {'NaN': None, '-0': 0, 'Infinity': float('inf'), '-Infinity': float('-inf')}.get(value, value) \
            if isinstance(value, str) else value
    if kind in ('string', 'boolean'):
        return value
    if kind == 'bigint':
        return int(value)
    if kind in ('array', 'set'):
        return [value_of(v) for v in value or []]
    if kind in ('object', 'map'):
        return {(k if isinstance(k, str) else str(value_of(k))): value_of(v) for k, v in value or []}
    return None


class Page:
    def __init__(self, browser, context):
        self.browser = browser
        self.context = context

    def call(self, method, **params):
        return self.browser.call(method, **params)

    def evaluate(self, expression, timeout=300):
        """The value of a JavaScript expression (awaited when a promise); a thrown error raises."""
        reply = self.browser.call('script.evaluate', timeout=timeout, expression=expression,
                                  target={'context': self.context}, awaitPromise=True, resultOwnership='none',
                                  serializationOptions={'maxObjectDepth': 64})
        if reply.get('type') == 'exception':
            details = reply['exceptionDetails']
            raise FirefoxError('page: %s' % (details.get('text') or value_of(details.get('exception', {}))))
        return value_of(reply['result'])

    def navigate(self, url):
        self.call('browsingContext.navigate', context=self.context, url=url, wait='complete')

    def set_files(self, selector, paths):
        reply = self.browser.call('script.evaluate', expression='document.querySelector(%s)' % json.dumps(selector),
                                  target={'context': self.context}, awaitPromise=False, resultOwnership='root')
        element = reply.get('result', {})
        if element.get('type') != 'node':
            raise FirefoxError('no element %s' % selector)
        self.call('input.setFiles', context=self.context, element={'sharedId': element['sharedId']},
                  files=[os.path.abspath(p) for p in paths])

    def click(self, x, y):
        self.call('input.performActions', context=self.context, actions=[{
            'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'x': x, 'y': y}, {'type': 'pointerDown', 'button': 0},
                        {'type': 'pointerUp', 'button': 0}]}])

    def screenshot(self, path):
        data = self.call('browsingContext.captureScreenshot', context=self.context)['data']
        with open(path, 'wb') as out:
            out.write(base64.b64decode(data))

    def console(self):
        """Console messages and uncaught errors so far, as text."""
        return self.browser.take_console(self.context)

    def close(self):
        self.call('browsingContext.close', context=self.context)


class Firefox:
    name = 'firefox'

    def __init__(self, prefs=None, downloads=None):
        executable = shutil.which('firefox-esr') or shutil.which('firefox')
        if not executable:
            raise FirefoxError('firefox is not installed (apt-get install firefox-esr)')
        self.profile = tempfile.mkdtemp(prefix='dravo-firefox-')
        self.downloads = downloads or self.profile
        prefs = {
            # no network of its own, no first-run pages
            'browser.shell.checkDefaultBrowser': False, 'datareporting.policy.dataSubmissionEnabled': False,
            'app.update.disabledForTesting': True, 'browser.safebrowsing.malware.enabled': False,
            'browser.safebrowsing.phishing.enabled': False, 'network.captive-portal-service.enabled': False,
            'extensions.update.enabled': False, 'browser.newtabpage.enabled': False,
            'toolkit.telemetry.reportingpolicy.firstRun': False, 'media.autoplay.default': 0,
            'media.autoplay.block-webaudio': False, 'browser.download.folderList': 2,
            'browser.download.useDownloadDir': True, 'browser.download.always_ask_before_handling_new_types': False,
            'browser.download.dir': self.downloads, **(prefs or {})}
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for key, value in prefs.items():
                f.write('user_pref(%s, %s);\n' % (json.dumps(key), json.dumps(value)))
        port = self._free_port()
        self.log = open(os.path.join(self.profile, 'firefox.log'), 'w+')
        self.process = subprocess.Popen([executable, '--headless', '--no-remote', '--profile', self.profile,
                                         '--remote-debugging-port', str(port), 'about:blank'],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 60
        while True:
            self.log.seek(0)
            if re.search(r'WebDriver BiDi listening on ws://', self.log.read()):
                break
            if self.process.poll() is not None or time.time() > deadline:
                self.close()
                raise FirefoxError('firefox did not start its WebDriver BiDi server')
            time.sleep(0.1)
        self.socket = WebSocket('127.0.0.1', port, '/session')
        self.next_id = 0
        self.consoles = {}
        self.call('session.new', capabilities={'alwaysMatch': {'acceptInsecureCerts': True}})
        self.call('session.subscribe', events=['log.entryAdded'])

    @staticmethod
    def _free_port():
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            return s.getsockname()[1]

    def call(self, method, timeout=120, **params):
        self.next_id += 1
        self.socket.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.socket.receive(timeout))
            if message.get('id') == self.next_id:
                if message.get('type') == 'error' or 'error' in message:
                    raise FirefoxError('%s: %s: %s' % (method, message.get('error'), message.get('message')))
                return message.get('result', {})
            if message.get('method') == 'log.entryAdded':
                entry = message['params']
                context = entry.get('source', {}).get('context')
                kind = 'uncaught' if entry.get('type') == 'javascript' else entry.get('level', 'log')
                self.consoles.setdefault(context, []).append('%s: %s' % (kind, entry.get('text')))

    def allow_downloads(self, page, folder):
        # the profile's: set as it starts
        if os.path.realpath(folder) != os.path.realpath(self.downloads):
            raise FirefoxError('firefox downloads to %s, set as it starts' % self.downloads)

    def take_console(self, context):
        return self.consoles.pop(context, [])

    def new_page(self, url='about:blank'):
        context = self.call('browsingContext.create', type='tab')['context']
        self.call('browsingContext.setViewport', context=context, viewport={'width': 1280, 'height': 1000})
        page = Page(self, context)
        if url != 'about:blank':
            page.navigate(url)
        return page

    def close(self):
        if getattr(self, 'socket', None):
            try:
                self.call('browser.close', timeout=10)
            except (FirefoxError, OSError):
                pass
            self.socket.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
