"""Headless Chromium driven over its DevTools protocol on a pipe (--remote-debugging-pipe: commands
on file descriptor 3, replies and events on 4, each a JSON text ended by a NUL byte), and a local
HTTP server for the pages. Nothing beyond Python's own library and Debian's chromium."""

import base64
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading


class ChromiumError(Exception):
    pass


class Server:
    """Serves folders on 127.0.0.1 at a free port: mounts maps a URL prefix ('/', '/data/') to a folder."""

    def __init__(self, mounts):
        mounts = sorted(mounts.items(), key=lambda item: -len(item[0]))

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              '.wasm': 'application/wasm', '.js': 'text/javascript', '.mjs': 'text/javascript'}

            def translate_path(self, path):
                path = path.split('?', 1)[0].split('#', 1)[0]
                for prefix, folder in mounts:
                    if path.startswith(prefix):
                        relative = path[len(prefix):]
                        parts = [p for p in relative.split('/') if p not in ('', '.', '..')]
                        return os.path.join(folder, *parts)
                return '/nonexistent'

            def end_headers(self):
                self.send_header('Cache-Control', 'no-store')
                # the references a page on a dev server's origin fetches from here
                self.send_header('Access-Control-Allow-Origin', '*')
                super().end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.url = 'http://127.0.0.1:%d' % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def call(self, method, **params):
        return self.browser.call(method, session=self.session, **params)

    def evaluate(self, expression, timeout=300):
        """The value of a JavaScript expression (awaited when a promise); a thrown error raises."""
        reply = self.browser.call('Runtime.evaluate', session=self.session, timeout=timeout,
                                  expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in reply:
            details = reply['exceptionDetails']
            text = details.get('exception', {}).get('description') or details.get('text')
            raise ChromiumError('page: %s' % text)
        return reply['result'].get('value')

    def navigate(self, url):
        self.call('Page.enable')
        self.call('Page.navigate', url=url)
        self.browser.wait_event('Page.loadEventFired', self.session)

    def set_files(self, selector, paths):
        document = self.call('DOM.getDocument')
        node = self.call('DOM.querySelector', nodeId=document['root']['nodeId'], selector=selector)
        if not node.get('nodeId'):
            raise ChromiumError('no element %s' % selector)
        self.call('DOM.setFileInputFiles', nodeId=node['nodeId'], files=[os.path.abspath(p) for p in paths])

    def screenshot(self, path):
        data = self.call('Page.captureScreenshot', format='png', captureBeyondViewport=True)['data']
        with open(path, 'wb') as out:
            out.write(base64.b64decode(data))

    def console(self):
        """Console messages and uncaught errors so far, as text."""
        return self.browser.take_console(self.session)

    def close(self):
        self.call('Page.close')


class Chromium:
    def __init__(self, extra_args=(), exclude=()):
        executable = shutil.which('chromium') or shutil.which('chromium-browser')
        if not executable:
            raise ChromiumError('chromium is not installed (apt-get install chromium)')
        self.profile = tempfile.mkdtemp(prefix='dravo-chromium-')
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        args = [executable, '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu',
                '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-extensions', '--mute-audio',
                '--autoplay-policy=no-user-gesture-required', '--user-data-dir=' + self.profile,
                '--window-size=1280,1000', *extra_args, 'about:blank']
        args = [a for a in args if a not in exclude]

        # the pipe's ends become the browser's 3 and 4, inheritable; every other descriptor of this
        # process is closed on exec, as Python opens them
        def descriptors():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)
            # a pipe that was 3 or 4 already kept its close-on-exec flag through dup2
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(args, preexec_fn=descriptors, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.next_id = 0
        self.buffer = b''
        self.events = []
        self.consoles = {}

    def send(self, message):
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')

    def receive(self, timeout):
        import select
        while b'\0' not in self.buffer:
            ready, _, _ = select.select([self.from_browser], [], [], timeout)
            if not ready:
                raise ChromiumError('no answer from chromium in %d s' % timeout)
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise ChromiumError('chromium closed the pipe')
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b'\0', 1)
        message = json.loads(text)
        if message.get('method') in ('Runtime.consoleAPICalled', 'Runtime.exceptionThrown'):
            params = message['params']
            if 'args' in params:
                line = '%s: %s' % (params['type'], ' '.join(str(a.get('value', a.get('description', '')))
                                                           for a in params['args']))
            else:
                details = params['exceptionDetails']
                line = 'uncaught: %s' % details.get('exception', {}).get('description', details.get('text'))
            self.consoles.setdefault(message.get('sessionId'), []).append(line)
        return message

    def call(self, method, session=None, timeout=120, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if session:
            message['sessionId'] = session
        self.send(message)
        while True:
            reply = self.receive(timeout)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise ChromiumError('%s: %s' % (method, reply['error'].get('message')))
                return reply.get('result', {})
            if 'method' in reply:
                self.events.append(reply)

    def wait_event(self, method, session, timeout=60):
        for k, event in enumerate(self.events):
            if event['method'] == method and event.get('sessionId') == session:
                del self.events[k]
                return event['params']
        while True:
            event = self.receive(timeout)
            if event.get('method') == method and event.get('sessionId') == session:
                return event['params']
            if 'method' in event:
                self.events.append(event)

    def allow_downloads(self, page, folder):
        page.call('Browser.setDownloadBehavior', behavior='allow', downloadPath=folder)

    def take_console(self, session):
        return self.consoles.pop(session, [])

    def new_page(self, url='about:blank'):
        target = self.call('Target.createTarget', url='about:blank')['targetId']
        session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        page = Page(self, session)
        page.call('Runtime.enable')
        page.call('Emulation.setDeviceMetricsOverride', width=1280, height=1000, deviceScaleFactor=1, mobile=False)
        if url != 'about:blank':
            page.navigate(url)
        return page

    def close(self):
        try:
            self.call('Browser.close', timeout=10)
        except ChromiumError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
