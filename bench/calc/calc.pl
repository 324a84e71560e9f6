# calc: a tokenizer and a recursive-descent evaluator over generated
# arithmetic text. The scanner reads byte codes and numbers digit by digit;
# the parser keeps its state (text, position, current token) in globals.
# Arithmetic is modulo the prime 4093.
use strict;
use warnings;

my $P = 4093;
my @OPS = ("+", "-", "*");

# the text generator: x = x * 171 mod 30269
my $seed = 1;

sub draw {
    my ($n) = @_;
    $seed = ($seed * 171) % 30269;
    return $seed % $n;
}

# a random expression: a number, a negation, or two operands joined by an
# operator, with or without parentheses
sub gen {
    my ($depth) = @_;
    my $r = draw(10);
    return "" . (draw(999) + 1) if $depth == 0 || $r < 3;
    return "-" . gen($depth - 1) if $r == 3;
    my $op = $OPS[draw(3)];
    my $left = gen($depth - 1);
    my $right = gen($depth - 1);
    return "(" . $left . " " . $op . " " . $right . ")" if $r < 7;
    return $left . $op . $right;
}

my ($src, $pos, $tok, $val) = ("", 0, 0, 0);

# reads the next token: $tok is the byte code of an operator or parenthesis,
# or 48 (a digit) for a number, whose value is then in $val; every text ends
# in ";" (59), so the scanner never runs past its end
sub advance {
    my $c = ord(substr($src, $pos, 1));
    while ($c == 32) {
        $pos = $pos + 1;
        $c = ord(substr($src, $pos, 1));
    }
    if ($c >= 48 && $c <= 57) {
        my $v = 0;
        while ($c >= 48 && $c <= 57) {
            $v = $v * 10 + $c - 48;
            $pos = $pos + 1;
            $c = ord(substr($src, $pos, 1));
        }
        $tok = 48;
        $val = $v;
    } else {
        $tok = $c;
        $pos = $pos + 1;
    }
}

# expr: term {("+" | "-") term}
sub expr {
    my $v = term();
    while ($tok == 43 || $tok == 45) {
        my $op = $tok;
        advance();
        my $w = term();
        if ($op == 43) {
            $v = $v + $w;
            $v = $v - $P if $v >= $P;
        } else {
            $v = $v - $w;
            $v = $v + $P if $v < 0;
        }
    }
    return $v;
}

# term: factor {"*" factor}
sub term {
    my $v = factor();
    while ($tok == 42) {
        advance();
        $v = ($v * factor()) % $P;
    }
    return $v;
}

# factor: number | "-" factor | "(" expr ")"
sub factor {
    if ($tok == 48) {
        my $v = $val;
        advance();
        return $v;
    }
    if ($tok == 45) {
        advance();
        my $v = factor();
        $v = $P - $v if $v > 0;
        return $v;
    }
    advance();
    my $v = expr();
    advance();
    return $v;
}

sub evaluate {
    ($src) = @_;
    $pos = 0;
    advance();
    return expr();
}

sub main {
    my ($count, $rounds) = @_;
    my @texts;
    my $chars = 0;
    my $i = 0;
    while ($i < $count) {
        my $t = gen(9);
        $chars = $chars + length($t);
        $texts[$i] = $t . ";";
        $i = $i + 1;
    }
    my $total = 0;
    my $k = 0;
    while ($k < $rounds) {
        $i = 0;
        while ($i < $count) {
            $total = $total + evaluate($texts[$i]);
            $total = $total - 1000000 if $total >= 1000000;
            $i = $i + 1;
        }
        $k = $k + 1;
    }
    print "characters = $chars\n";
    print "first = " . evaluate($texts[0]) . "\n";
    print "last = " . evaluate($texts[$count - 1]) . "\n";
    print "total = $total\n";
}

main(400, 128);
