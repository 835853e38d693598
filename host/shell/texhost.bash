# bash completion for texhost: sub-commands, their options, plug-in, parameter, sub-type and preset names.
# The names come from texhost itself (`texhost complete plugins`, `texhost complete params|subtypes|presets
# PLUGIN`), so they follow whatever plug-ins and presets the installed or built texhost finds.

# Adds the lines of standard input that start with the word being completed, quoted for the shell.
_texhost_add() {
    local word
    while IFS= read -r word; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$word")")
    done
}

_texhost() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local texhost=${words[0]}

    # The sub-command and the first plain word after it (the PLUGIN or DIR argument).
    local cmd="" plugin="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *)
                if [[ -z $cmd ]]; then cmd=${words[i]}
                elif [[ -z $plugin && ${words[i - 1]} != -* ]]; then plugin=${words[i]}
                fi ;;
        esac
    done

    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "info render gallery serve --help --version" -- "$cur"))
        return
    fi

    case $prev in
        -p|--param)
            [[ -n $plugin ]] || return
            _texhost_add < <("$texhost" complete params "$plugin" 2>/dev/null | sed 's/$/=/')
            compopt -o nospace 2>/dev/null
            return ;;
        --subtype)
            [[ -n $plugin ]] || return
            _texhost_add < <("$texhost" complete subtypes "$plugin" 2>/dev/null)
            return ;;
        --preset)
            [[ -n $plugin ]] || return
            _texhost_add < <("$texhost" complete presets "$plugin" 2>/dev/null)
            return ;;
        -o|--output|--normal-map|--params|--save-params)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$("$texhost" "$cmd" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)" -- "$cur"))
        return
    fi
    if [[ -z $plugin ]]; then
        case $cmd in
            gallery|serve) COMPREPLY=($(compgen -d -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "$("$texhost" complete plugins 2>/dev/null)" -- "$cur") $(compgen -f -X '!*.so' -- "$cur")) ;;
        esac
    fi
}
complete -F _texhost texhost
