#!/usr/bin/env python3
"""padlark-server serving this machine's games (--machine-services), as the
game starts it: ports held by another program are left for free ones, a second
server for the same folder is refused while the first serves, and a server
nobody uses leaves after its linger and takes its meeting file with it.
Usage: machine_services_server.py BUILD_APP_DIR"""
import json, os, socket, subprocess, sys, tempfile, time

server = os.path.join(sys.argv[1], "padlark-server")
folder = tempfile.mkdtemp(prefix="padlark-machine-server.")
meeting = os.path.join(folder, "svc", "services.json")
env = dict(os.environ, PADLARK_BACKEND_HASHOPSLIMIT="1", PADLARK_BACKEND_HASHMEMLIMITKIB="8")

def fail(why):
    print(why)
    sys.exit(1)

def listening():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen()
    return s

taken = [listening(), listening()]
backend_taken, rooms_taken = (s.getsockname()[1] for s in taken)
first = subprocess.Popen([server, "--machine-services", os.path.join(folder, "svc"), "--port", str(backend_taken),
                          "--rooms-port", str(rooms_taken), "--linger", "2"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
deadline = time.time() + 20
while not os.path.exists(meeting):
    if first.poll() is not None or time.time() > deadline:
        fail("the server did not publish where it listens:\n" + first.stdout.read())
    time.sleep(0.02)
m = json.load(open(meeting))
if m["pid"] != first.pid:
    fail(f"the meeting file names process {m['pid']}, not the server {first.pid}")
ports = [int(m["backend"].rsplit(":", 1)[1]), int(m["rooms"].rsplit(":", 1)[1])]
if ports[0] in (0, backend_taken) or ports[1] in (0, rooms_taken):
    fail(f"took {ports}, though {backend_taken} and {rooms_taken} belong to another program")
for port in ports:  # really listening there
    socket.create_connection(("127.0.0.1", port), timeout=5).close()

second = subprocess.run([server, "--machine-services", os.path.join(folder, "svc"), "--port", "0", "--rooms-port", "0"],
                        capture_output=True, text=True, timeout=20, env=env)
if second.returncode != 3 or "already serves" not in second.stderr or str(first.pid) not in second.stderr:
    fail(f"a second server for the folder was not refused: {second.returncode} {second.stderr}")

started = time.time()
try:
    first.wait(timeout=20)
except subprocess.TimeoutExpired:
    first.kill()
    fail("the unused server did not leave")
if first.returncode != 0:
    fail(f"the server ended with {first.returncode}")
if time.time() - started < 1:
    fail("the server left before its linger")
if os.path.exists(meeting):
    fail("the server left its meeting file behind")
print(f"free ports {ports} instead of {backend_taken}/{rooms_taken}; second server refused; left after its linger")
subprocess.run(["rm", "-rf", folder])
