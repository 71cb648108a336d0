# What the benchmarks that time pages of a year's web log share: the Common
# Log Format log (fixed arithmetic, so every run writes the same bytes), the
# profile "site" over it, the administrator that makes the server show
# statistics, and the built-in web server on a free port of 127.0.0.1.
import http.client
import os
import signal
import subprocess
import time

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def write_log(path, lines, hosts=None):
    """LINES lines spread evenly over 2024: about 25,500 hosts, 2,000 pages;
    with HOSTS (at most 65,536), that many hosts instead, in turn."""
    year_start = 1704067200  # 01/Jan/2024 00:00:00 UTC
    step = 366 * 86400 / lines
    with open(path, "w") as out:
        chunk = []
        for i in range(lines):
            t = time.gmtime(year_start + int(i * step))
            host = (i * 7919) % hosts if hosts else (i * 7919) % (50000 if i % 2 else 1000)
            page = (i * 104729) % (2000 if i % 3 else 40)
            chunk.append('10.%d.%d.%d - - [%02d/%s/%d:%02d:%02d:%02d +0000] "GET /dir%d/page%d.html HTTP/1.1" 200 %d\n'
                         % (host >> 16, (host >> 8) & 255, host & 255, t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year,
                            t.tm_hour, t.tm_min, t.tm_sec, page % 20, page, 500 + i % 9000))
            if len(chunk) == 10000:
                out.writelines(chunk)
                chunk = []
        out.writelines(chunk)


def write_profile(info, log, views):
    """Configs/site over log; views is the text of its view_info option."""
    with open(info + "Configs/site", "w") as out:
        out.write('log_source_url "%s"\n' % log + r'''log_file_format "Common Log Format"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 2 3 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
''' + views)


def add_administrator(info):
    """An administrator exists (the MD5 digest of "secret"), so the server
    shows statistics rather than its first-run page."""
    with open(info + "AdminPassword", "w") as out:
        out.write("5ebe2294ecd0e0f08eab7690d2a6ee69")


class Server:
    """The built-in web server of quarvel on a free port of 127.0.0.1, its
    output in WORK/server.log; stopped by stop()."""

    def __init__(self, quarvel, info, env, work):
        self.process = subprocess.Popen([quarvel, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"], env=env,
                                        stdout=open(os.path.join(work, "server.log"), "w"),
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)
        for _ in range(200):
            if os.path.exists(info + "IPC/ServerPort") and open(info + "IPC/ServerPort").read().strip():
                break
            time.sleep(0.05)
        self.port = int(open(info + "IPC/ServerPort").read().strip())

    def get(self, target):
        """One GET on a connection of its own: status, content type, body."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        connection.request("GET", target, headers={"Connection": "close"})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, response.getheader("content-type", ""), body

    def used(self):
        """CPU ms and minor page faults of the server's processes so far, the
        ended ones among them (its request children, once reaped) included."""
        ticks = faults = 0
        todo = [self.process.pid]
        while todo:
            pid = todo.pop()
            try:
                with open("/proc/%d/stat" % pid) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/children" % (pid, task)) as children:
                        todo += [int(child) for child in children.read().split()]
            except OSError:
                continue
            faults += int(fields[7]) + int(fields[8])
            ticks += sum(int(field) for field in fields[11:15])
        return ticks * 1000.0 / os.sysconf("SC_CLK_TCK"), faults

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
