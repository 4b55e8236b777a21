# bash completion for ktctl
_ktctl()
{
    local cur prev words cword
    _init_completion -n = || return

    local commands="ports scan read write dump apply watch calibrate survey report help"
    local names="live temperature station baud input offset autosend protocol interval"
    local settings="station baud input offset autosend protocol interval"
    local common="--port --baud --station --json --timeout --retries --input -v --verbose -h --help --version"
    local rates="300 600 1200 2400 4800 9600 19200 38400 57600 115200"

    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$(ktctl ports --json 2>/dev/null | grep -o '"port":"COM[0-9]*"' | cut -d'"' -f4)" -- "$cur"))
            _filedir
            return ;;
        --baud) COMPREPLY=($(compgen -W "$rates" -- "$cur")); return ;;
        --input) COMPREPLY=($(compgen -W "K J R S T E B N -150MV~+150MV -1~+1V -20~+20MA +4~+20MA" -- "$cur")); return ;;
        --timeout|--retries|--every|--count|--ports|--rates|--station|--stations|--mqtt|--reference|--samples|--settle|--technician|--remarks) return ;;
    esac

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --port|--baud|--timeout|--retries|--input|--ports|--rates|--every|--count|--reference|--samples|--settle|--output|--technician|--remarks|--lang) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands $common" -- "$cur"))
        return
    fi
    case $command in
        scan) COMPREPLY=($(compgen -W "--ports --rates --all $common" -- "$cur")) ;;
        read) COMPREPLY=($(compgen -W "$names $common" -- "$cur")) ;;
        watch) COMPREPLY=($(compgen -W "$names --every --count --csv --mqtt --stats $common" -- "$cur")) ;;
        survey) COMPREPLY=($(compgen -W "--stations --rates $common" -- "$cur")) ;;
        write)
            if [[ $cur == *=* ]]; then
                local name=${cur%%=*} value=${cur#*=}
                case $name in
                    baud) COMPREPLY=($(compgen -P "$name=" -W "$rates" -- "$value")) ;;
                    input) COMPREPLY=($(compgen -P "$name=" -W "K J R S T E B N -150MV~+150MV -1~+1V -20~+20MA +4~+20MA" -- "$value")) ;;
                    autosend) COMPREPLY=($(compgen -P "$name=" -W "on off" -- "$value")) ;;
                    protocol) COMPREPLY=($(compgen -P "$name=" -W "1 2" -- "$value")) ;;
                esac
            else
                COMPREPLY=($(compgen -W "$(printf '%s= ' $settings) $common" -- "$cur"))
                compopt -o nospace
            fi ;;
        report)
            case $prev in
                --output) _filedir '@(pdf|html)'; return ;;
                --lang) COMPREPLY=($(compgen -W "en zh" -- "$cur")); return ;;
            esac
            COMPREPLY=($(compgen -W "--output --technician --remarks --lang $common" -- "$cur")) ;;
        calibrate) COMPREPLY=($(compgen -W "--reference --samples --settle $common" -- "$cur")) ;;
        apply) COMPREPLY=($(compgen -W "--dry-run $common" -- "$cur")); _filedir json ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "$common" -- "$cur")) ;;
    esac
} &&
    complete -F _ktctl ktctl
