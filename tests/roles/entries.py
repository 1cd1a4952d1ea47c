"""The package's public entries, found the way help() reaches them, and the argument roles
each declares where it is bound (read from the door's registry, Orvane.Core._door.roles())."""
import functools
import importlib
import inspect
import pkgutil

import Orvane
import SheetForge
from Orvane.Core import _door

# Parameters that forward to another library (*args, **kwargs) carry no data of ours.
_VARIADIC = (inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD)


def modules():
    out = []
    for pkg in (Orvane, SheetForge):
        for info in pkgutil.walk_packages(pkg.__path__, pkg.__name__ + "."):
            if info.ispkg or info.name.rsplit(".", 1)[-1].startswith("_"):
                continue
            mod = importlib.import_module(info.name)
            if getattr(mod, "__file__", "").endswith(".py"):
                continue
            out.append(mod)
    return out


def _params(fn, skip_first):
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):
        return None
    names = [p.name for p in sig.parameters.values() if p.kind not in _VARIADIC]
    if skip_first and names and names[0] in ("self", "cls"):
        names = names[1:]
    return names


def entries():
    """(qualified name, callable, parameter names, declared roles or None) of every public
    function, class method, static and class method of every module."""
    out = []
    mods = modules()
    registry = _door.roles()  # after every module has loaded
    for mod in mods:
        for name, obj in sorted(vars(mod).items()):
            if name.startswith("_"):
                continue
            if inspect.isclass(obj):
                if obj.__module__ != mod.__name__:
                    continue
                for mname, member in obj.__dict__.items():
                    if mname.startswith("_") and mname not in ("__init__", "__call__"):
                        continue
                    if isinstance(member, property) or not (
                        callable(member) or isinstance(member, (staticmethod, classmethod))
                    ):
                        continue
                    fn = getattr(obj, mname)
                    params = _params(fn, skip_first=True)
                    if params is None:
                        continue
                    out.append((f"{mod.__name__}.{name}.{mname}", fn, params,
                                registry.get((mod.__name__, f"{obj.__qualname__}.{mname}"))))
            elif callable(obj):
                if getattr(obj, "__module__", None) not in (mod.__name__, None):
                    continue
                params = _params(obj, skip_first=False)
                if params is None:
                    continue
                out.append((f"{mod.__name__}.{name}", obj, params,
                            registry.get((mod.__name__, name))))
    return out


@functools.cache
def roles_map():
    """{qualified name: declared roles, {} where none} of every entry. The walk over the
    package (a signature for each of its callables) is done once in each process: the
    registry is complete once every module has loaded, which the walk itself makes sure of.
    Read it, never change it."""
    return {q: roles or {} for q, _, _, roles in entries()}


def roles_of(qualname):
    return dict(roles_map()[qualname])
