"""A single-node Slurm cluster on this machine for the tests: munged, slurmctld and slurmd, with their keys,
configuration, state and logs in a folder of their own, on free ports, stopped and removed afterwards.

Needs Debian's slurm-wlm and munge, and root (slurmd starts the jobs as their users). Clients reach it through
SLURM_CONF, which env() sets."""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time

DAEMONS = ("slurmd", "slurmctld", "munged")


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def missing() -> str:
    """Why no cluster can be started here, or empty."""
    for program in ("/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd", "sbatch"):
        if not shutil.which(program):
            return f"{program} is not installed (Debian: slurm-wlm, munge)"
    if os.geteuid() != 0:
        return "slurmd must run as root"
    return ""


class LocalSlurm:
    def __init__(self, folder: pathlib.Path):
        self.dir = folder
        self.conf = folder / "slurm.conf"

    def env(self, base: dict) -> dict:
        return {**base, "SLURM_CONF": str(self.conf)}

    def start(self) -> None:
        d = self.dir
        d.chmod(0o755)  # munged wants the socket's folder open to all; the key itself is private
        (d / "state").mkdir()
        (d / "spool").mkdir()
        key = d / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o600)
        subprocess.run(["/usr/sbin/munged", f"--socket={d}/munge.sock", f"--key-file={key}",
                        f"--pid-file={d}/munged.pid", f"--log-file={d}/munged.log", f"--seed-file={d}/munged.seed",
                        "--force"], check=True)
        host = socket.gethostname()
        self.conf.write_text(f"""\
ClusterName=proctextest
SlurmctldHost={host}(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={d}/munge.sock
CredType=cred/munge
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmctldLogFile={d}/slurmctld.log
SlurmdLogFile={d}/slurmd.log
NodeName={host} NodeAddr=127.0.0.1 CPUs={os.cpu_count()} State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
""")
        env = self.env(dict(os.environ))
        subprocess.run(["/usr/sbin/slurmctld", "-i"], env=env, check=True)
        subprocess.run(["/usr/sbin/slurmd"], env=env, check=True)
        # Ready when the node is idle.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            r = subprocess.run(["sinfo", "-h", "-o", "%T"], env=env, capture_output=True, text=True)
            if r.stdout.strip() == "idle":
                return
            time.sleep(0.2)
        raise RuntimeError("the Slurm node did not come up: " + self.logs())

    def logs(self) -> str:
        return "\n".join(f"--- {p.name}\n{p.read_text()[-3000:]}" for p in sorted(self.dir.glob("*.log")))

    def stop(self) -> None:
        """Ends the daemons this cluster started (by their pid files), slurmd first, and waits for them."""
        for name in DAEMONS:
            pid_file = self.dir / f"{name}.pid"
            try:
                pid = int(pid_file.read_text().strip())
            except (OSError, ValueError):
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, signal.SIGKILL)
