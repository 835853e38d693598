"""Where the package finds texhost, the plug-ins and the presets when it was built without them (pip): the texhost
on the PATH, and the folders of its installation (PREFIX/bin/texhost: PREFIX/lib/proctex/plugins and
PREFIX/share/proctex/presets)."""
import os
import shutil

_found = shutil.which("texhost")
TEXHOST = os.path.realpath(_found) if _found else "texhost"
_prefix = os.path.dirname(os.path.dirname(TEXHOST))
PLUGIN_DIR = os.path.join(_prefix, "lib", "proctex", "plugins")
PRESETS_DIR = os.path.join(_prefix, "share", "proctex", "presets")
