"""The project as each ecosystem installs it, offline: the Python wheel and
source distribution with pip, the Debian package with dpkg, and the README's
install commands as they stand.

    packages.py sources WORK SOURCE CO2DAT   the source distribution, from the
                                             source tree, unpacked under WORK
    packages.py wheel WORK SOURCE CO2DAT     the wheel from the source tree and
                                             from the source distribution, each
                                             in a new venv and removed again
    packages.py deb WORK SOURCE CO2DAT       the README's release build in the
                                             unpacked sources (no compiler
                                             warning in it), its .deb in a
                                             scratch root and lintian, and its
                                             cmake --install

CO2DAT is the build's co2dat, whose --version is the version everything
carries. The wheel and deb steps need the sources step's WORK/sources. No
step installs anything onto the machine: the .deb goes into a scratch root
(dpkg --instdir with its own --admindir), pip into venvs under WORK, HOME is
WORK/home.
"""

import base64
import csv
import email
import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

step, work, source, co2dat = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]), sys.argv[4]
python = "/usr/bin/python3"
checks = pathlib.Path(__file__).resolve().parent / "package_checks.py"
version = subprocess.run([co2dat, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
home = work / "home"
# Bytecode writing on, so that each removal is shown to take the byte code with it.
environment = {name: value for name, value in os.environ.items() if name != "PYTHONDONTWRITEBYTECODE"}
environment.update(HOME=str(home), PIP_DISABLE_PIP_VERSION_CHECK="1", LANG="C.UTF-8")
environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")


def fail(message):
    sys.exit(f"packages.py {step}: {message}")


def run(*command, cwd=None, env=None, shell=False):
    """Runs the command; fails the test with its output unless it ends with status 0."""
    done = subprocess.run(command[0] if shell else command, cwd=cwd or work, env=env or environment, shell=shell,
                          executable="/bin/bash" if shell else None, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{command} ended with {done.returncode}:\n{done.stdout}\n{done.stderr}")
    return done.stdout


def readme_install_blocks():
    """The sh blocks of the README's install section, in order."""
    readme = (source / "README.md").read_text()
    section = re.search(r"\n## Install\n(.*?)\n## ", readme, re.DOTALL)
    if not section:
        fail("README.md has no section ## Install")
    return re.findall(r"\n```sh\n(.*?)\n```", section.group(1), re.DOTALL)


def unpacked_sources(where):
    """A fresh copy of the unpacked source distribution."""
    shutil.rmtree(where, ignore_errors=True)
    shutil.copytree(work.parent / "sources" / f"co2dta-{version}", where, symlinks=True)
    return where


def files_under(top):
    return {path.relative_to(top) for path in top.rglob("*")}


def left_behind(before, top):
    """What is under top and was not before, but for the byte code of modules that were there before."""
    return sorted(str(path) for path in files_under(top) - before
                  if not (path.suffix == ".pyc" and path.parent.name == "__pycache__"
                          and path.parent.parent / (path.name.split(".")[0] + ".py") in before))


def needed_libraries(binary):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", run("readelf", "-d", str(binary)))


def sources():
    """The source distribution, made from the source tree, unpacked in WORK/sources."""
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    run(python, "-m", "build", "--sdist", "--no-isolation", "--outdir", str(work), cwd=source)
    sdist = work / f"co2dta-{version}.tar.gz"
    if not sdist.exists():
        fail(f"python3 -m build --sdist made {sorted(os.listdir(work))}, not {sdist.name}")
    with tarfile.open(sdist) as archive:
        names = archive.getnames()
        archive.extractall(work)
    top = f"co2dta-{version}/"
    for needed in ("pyproject.toml", "setup.py", "CMakeLists.txt", "README.md", "cmake/debian/prerm.in",
                   "bindings/python/co2dta/py.typed", "recfile/CMakeLists.txt", "tools/co2dat-completion.bash",
                   "docs/co2dat.1", "examples/co2.dat"):
        if top + needed not in names:
            fail(f"the source distribution lacks {needed}")
    print(f"{sdist.name}: {len(names)} entries")


def wheel_contents(wheel):
    """The wheel's files, checked against its RECORD, and its METADATA."""
    with zipfile.ZipFile(wheel) as archive:
        dist_info = f"co2dta-{version}.dist-info"
        record = list(csv.reader(io.StringIO(archive.read(f"{dist_info}/RECORD").decode())))
        recorded = {row[0] for row in record}
        if recorded != set(archive.namelist()):
            fail(f"{wheel.name}: RECORD lists {sorted(recorded ^ set(archive.namelist()))} differently")
        for name, digest, size in record:
            if name.endswith("/RECORD"):
                continue
            data = archive.read(name)
            expected = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if digest != expected or int(size) != len(data):
                fail(f"{wheel.name}: {name} is not the file its RECORD describes")
        metadata = email.message_from_bytes(archive.read(f"{dist_info}/METADATA"))
        entry_points = archive.read(f"{dist_info}/entry_points.txt").decode()
        extension = [name for name in archive.namelist() if re.fullmatch(r"co2dta/_co2dta\.cpython-.*\.so", name)]
        if len(extension) != 1:
            fail(f"{wheel.name} holds {extension} as its extension module")
        archive.extract(extension[0], work / "extension")
        return sorted(archive.namelist()), metadata, entry_points, work / "extension" / extension[0]


def check_wheel(wheel):
    """What a wheel must hold: the package with its stubs, the extension needing only the C and C++ runtimes,
    the entry point, and METADATA of the project's version with the README as its description."""
    names, metadata, entry_points, extension = wheel_contents(wheel)
    expected = {"co2dta/__init__.py", "co2dta/__init__.pyi", "co2dta/_co2dta.pyi", "co2dta/py.typed",
                "co2dta/xarray_backend.py"}
    expected |= {f"co2dta-{version}.dist-info/{name}" for name in ("METADATA", "WHEEL", "RECORD", "entry_points.txt")}
    if not expected <= set(names):
        fail(f"{wheel.name} lacks {sorted(expected - set(names))}")
    if metadata["Version"] != version or metadata["Name"] != "co2dta":
        fail(f"{wheel.name}: METADATA names {metadata['Name']} {metadata['Version']}, not co2dta {version}")
    requires = metadata.get_all("Requires-Dist") or []
    if sorted(re.sub(r"[\s'\"]", "", line) for line in requires) != ["dask;extra==xarray", "numpy", "xarray;extra==xarray"]:
        fail(f"{wheel.name}: Requires-Dist is {requires}")
    if metadata.get_payload(decode=True).decode().strip() != (source / "README.md").read_text().strip():
        fail(f"{wheel.name}: METADATA's description is not the README")
    if "[xarray.backends]\nco2dta = co2dta.xarray_backend:Co2dtaBackendEntrypoint" not in entry_points:
        fail(f"{wheel.name}: entry_points.txt is\n{entry_points}")
    allowed = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6"}
    needed = needed_libraries(extension)
    if not set(needed) <= allowed:
        fail(f"{wheel.name}: the extension needs {sorted(set(needed) - allowed)} beyond the C and C++ runtimes")
    print(f"{wheel.name}: {len(names)} files, the extension needs {', '.join(needed)}")
    return names, metadata.as_string()


def check_venv(env, before, install, where):
    """Installs into the venv (install, a shell command run in where), checks the package there from outside the
    sources, and removes it: pip uninstall leaves nothing of it behind. Gives what install printed."""
    printed = run(install, cwd=where, shell=True)
    site = next((env / "lib").glob("python3*/site-packages"))
    sample = work / "co2.dat"
    shutil.copyfile(source / "examples" / "co2.dat", sample)
    print(run(str(env / "bin" / "python"), str(checks), str(site), version, str(sample)), end="")
    run(str(env / "bin" / "pip"), "uninstall", "-y", "co2dta")
    left = left_behind(before, env)
    if left:
        fail(f"pip uninstall -y co2dta left {left}")
    return printed


def new_venv(env):
    run(python, "-m", "venv", "--system-site-packages", str(env))
    run(str(env / "bin" / "pip"), "--version")
    return files_under(env)


def wheel():
    """The wheel from the source tree, then the README's pip commands in the unpacked source distribution, whose
    wheel is the same."""
    shutil.rmtree(work, ignore_errors=True)
    home.mkdir(parents=True)
    tag = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    run(python, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(work / "tree"), cwd=source)
    tree_wheel = work / "tree" / f"co2dta-{version}-{tag}-{tag}-linux_x86_64.whl"
    if not tree_wheel.exists():
        fail(f"python3 -m build --wheel made {sorted(os.listdir(work / 'tree'))}, not {tree_wheel.name}")
    tree_files = check_wheel(tree_wheel)
    env = work / "env"
    check_venv(env, new_venv(env), f"{env}/bin/pip install --no-index {tree_wheel}", work)

    sources_copy = unpacked_sources(work / "src")
    run(python, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(work / "sdist"), cwd=sources_copy)
    if check_wheel(work / "sdist" / tree_wheel.name) != tree_files:
        fail("the wheel built from the source distribution holds other files or metadata than the source tree's")

    pip_block = readme_install_blocks()[0]
    commands = pip_block.splitlines()
    if not commands[0].startswith("/usr/bin/python3 -m venv --system-site-packages ~/"):
        fail(f"the README's first install command does not make a venv: {commands[0]}")
    run(commands[0], cwd=sources_copy, shell=True)
    env = home / commands[0].split("~/")[1].split()[0]
    shown = check_venv(env, files_under(env), "set -euo pipefail\n" + "\n".join(commands[1:]), sources_copy)
    if shown.splitlines()[-1:] != [version]:
        fail(f"the README's pip commands print {shown!r}, not the version {version}")
    print(f"the README's pip commands install co2dta {version} from the source distribution")
    shutil.rmtree(work)


def deb():
    """The README's release build and cpack in the unpacked source distribution, without a compiler warning; its
    .deb, checked, in a scratch root and out again, and through lintian; then the README's cmake --install."""
    shutil.rmtree(work, ignore_errors=True)
    home.mkdir(parents=True)
    build_block, apt_block, install_block = readme_install_blocks()[1:4]
    sources_copy = unpacked_sources(work / "src")
    built = run("set -euo pipefail\nexec 2>&1\n" + build_block, cwd=sources_copy, shell=True)
    # What a user building the release sees: not one warning of a compiler.
    warnings = re.findall(r"^(?:\S+:\d+:(?:\d+:)? warning: .*|Warning: .*)$", built, re.MULTILINE)
    if warnings:
        fail("the README's release build warns:\n" + "\n".join(warnings))
    architecture = run("dpkg", "--print-architecture").strip()
    name = f"co2dta_{version}_{architecture}.deb"
    package = sources_copy / "build" / "release" / "packages" / name
    if not package.exists() or f"apt install ./build/release/packages/{name}" not in apt_block:
        fail(f"cpack made no {package}, or the README's apt command does not install it: {apt_block}")

    fields = email.message_from_string(run("dpkg-deb", "--field", str(package)))
    readme = (source / "README.md").read_text()
    synopsis = re.search(r"^# .* — (?:the )?(.*)$", readme, re.MULTILINE).group(1)
    if (fields["Package"], fields["Version"]) != ("co2dta", version) or fields["Description"].splitlines()[0] != synopsis:
        fail(f"the package's control fields are\n{fields}")
    depends = fields["Depends"]
    if not re.search(r"\blibc6 \(>= ", depends) or not re.search(r"\blibnetcdf\d+\b", depends):
        fail(f"Depends, from dpkg-shlibdeps, lacks libc6 or the NetCDF library: {depends}")
    contents = run("dpkg-deb", "--contents", str(package))
    for path in ("usr/bin/co2dat", "usr/bin/le_escreve_co2", "usr/libexec/co2dta/co2dat-netcdf",
                 "usr/share/man/man1/co2dat.1.gz", "usr/share/man/man1/le_escreve_co2.1.gz",
                 "usr/share/bash-completion/completions/co2dat", "usr/include/co2dta/load.h",
                 "usr/include/co2dta/co2dta_c.h", "usr/lib/cmake/co2dta/co2dtaConfig.cmake",
                 "usr/lib/pkgconfig/co2dta.pc", "usr/lib/libco2dta_loader.a", "usr/share/doc/co2dta/copyright",
                 "usr/share/doc/co2dta/changelog.gz", "usr/share/doc/co2dta/examples/co2.dat",
                 "usr/share/lintian/overrides/co2dta", "usr/lib/python3/dist-packages/co2dta/__init__.py",
                 f"usr/lib/python3/dist-packages/co2dta-{version}.dist-info/entry_points.txt"):
        if f" ./{path}\n" not in contents:
            fail(f"the package lacks /{path}")

    # Each override says why: a comment stands above every one.
    reason = False
    for line in (sources_copy / "cmake" / "debian" / "lintian-overrides").read_text().splitlines():
        if line.startswith("#"):
            reason = True
        elif line.strip():
            if not reason:
                fail(f"the lintian override {line!r} gives no reason")
            reason = False
    lintian = subprocess.run(["lintian", "--no-tag-display-limit", str(package)], capture_output=True, text=True)
    tags = [line for line in lintian.stdout.splitlines() if re.match(r"[EW]: ", line)]
    errors = [line for line in tags if line.startswith("E: ")]
    if errors or lintian.returncode != 0:
        fail(f"lintian ({lintian.returncode}) finds errors:\n{lintian.stdout}{lintian.stderr}")
    print("lintian: no error beyond the package's overrides; its warnings:", *tags or ["none"], sep="\n  ")

    root = work / "root"
    admin = root / "var" / "lib" / "dpkg"
    for directory in ("info", "updates", "triggers"):
        (admin / directory).mkdir(parents=True)
    for file in ("status", "available"):
        (admin / file).touch()
    # The maintainer scripts run outside a chroot, told the root by DPKG_ROOT: the scratch root has no shell.
    dpkg = ["dpkg", "--force-depends", "--force-script-chrootless", f"--instdir={root}", f"--admindir={admin}",
            f"--log={work}/dpkg.log"]
    run(*dpkg, "--install", str(package))
    installed = [line for line in run(*dpkg, "--listfiles", "co2dta").splitlines() if line not in ("/.", "")]

    usr = root / "usr"
    extension = "lib/python3/dist-packages/co2dta/_co2dta" + sysconfig.get_config_var("EXT_SUFFIX")
    for binary in ("bin/co2dat", "bin/le_escreve_co2", "libexec/co2dta/co2dat-netcdf", extension):
        if re.search(r"\.(symtab|debug_info)\b", run("readelf", "-S", "-W", str(usr / binary))):
            fail(f"/usr/{binary} is not stripped")
    sample = usr / "share" / "doc" / "co2dta" / "examples" / "co2.dat"
    if run(str(usr / "bin" / "co2dat"), "--version") != f"co2dat {version}\n":
        fail("the installed co2dat is of another version")
    run(str(usr / "bin" / "co2dat"), "check", str(sample))
    run(str(usr / "bin" / "co2dat"), "export", str(sample), "-o", str(work / "sample.nc"))
    job = work / "job"
    job.mkdir()
    shutil.copyfile(sample, job / "co2.dat")
    run(str(usr / "bin" / "le_escreve_co2"), cwd=job)
    for program in ("co2dat", "le_escreve_co2"):
        manual = run("man", program, env=dict(environment, MANPATH=str(usr / "share" / "man"), MANPAGER="cat",
                                               MANWIDTH="80"))
        if not re.search(rf"NAME\n\s+{program}\s+-\s", manual):
            fail(f"man {program} shows\n{manual[:400]}")
    # A new interactive bash, whose ~/.bashrc loads bash-completion as Debian's does, completes co2dat ch.
    (home / ".bashrc").write_text(". /usr/share/bash-completion/bash_completion\n")
    completion_env = dict(environment, XDG_DATA_DIRS=str(usr / "share"), PATH=f"{usr / 'bin'}:{os.environ['PATH']}")
    # (_completion_loader ends with 124 when it loaded one, telling readline to try again.)
    completed = run("bash", "-i", "-c", '_completion_loader co2dat; complete -p co2dat && COMP_WORDS=(co2dat ch) '
                    'COMP_CWORD=1 COMP_LINE="co2dat ch" COMP_POINT=9 && _co2dat co2dat ch co2dat && '
                    'echo "${COMPREPLY[@]}"', env=completion_env)
    if completed != "complete -F _co2dat co2dat\ncheck\n":
        fail(f"the installed completion gives {completed!r}")
    site = usr / "lib" / "python3" / "dist-packages"
    print(run(python, str(checks), str(site), version, str(sample), env=dict(environment, PYTHONPATH=str(site))),
          end="")
    if not (site / "co2dta" / "__pycache__").is_dir():
        fail("importing the installed package wrote no byte code, which its removal is to clean up")

    run(*dpkg, "--purge", "co2dta")
    left = [path for path in installed if os.path.lexists(f"{root}{path}")]
    stray = sorted(str(path) for path in files_under(root) if not str(path).startswith("var"))
    if left or stray:
        fail(f"removing the package leaves {left} of its files and {stray}")
    print(f"{name}: installed, checked and removed again, {len(installed)} paths, none left")

    changelog = (sources_copy / "cmake" / "debian" / "changelog").read_text()
    if not changelog.startswith(f"co2dta ({version}) "):
        fail(f"cmake/debian/changelog's latest entry is not of version {version}")

    run("set -euo pipefail\n" + install_block, cwd=sources_copy, shell=True)
    local = home / ".local"
    site = local / "lib" / "python3" / "dist-packages"
    sample = local / "share" / "doc" / "co2dta" / "examples" / "co2.dat"
    print(run(python, str(checks), str(site), version, str(sample), env=dict(environment, PYTHONPATH=str(site))),
          end="")
    print(f"the README's cmake --install puts co2dta {version} under ~/.local")
    shutil.rmtree(work)


{"sources": sources, "wheel": wheel, "deb": deb}[step]()
